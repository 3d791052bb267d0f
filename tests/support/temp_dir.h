#pragma once
// Fresh temporary directories for tests that work with real files.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tonerender {

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end. It is
// traversable by everybody, so that an unprivileged run can reach what lies in
// it; the path is canonical, as the program sees it through /proc/self/exe.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tonerender-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(pattern);
    fs::permissions(path_, fs::perms(0755));
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // A test may have taken away the owner's rights to a directory; give them
    // back so that everything can be removed by whoever runs the tests.
    std::error_code ignored;
    fs::permissions(path_, fs::perms(0755), ignored);
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored))
        fs::permissions(it->path(), fs::perms(0755), ignored);
    }
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A fixture's directory, made when the test starts and removed when it ends.
class TempDirFixture {
 protected:
  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

 private:
  TempDir temp_;

 protected:
  const std::string dir_ = temp_.path().string();
};

}  // namespace tonerender
