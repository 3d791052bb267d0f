#pragma once
// Runs the built program as a process of its own: a copy of the executable in
// one temporary directory, the score in another, which is the working
// directory. Captures the status, everything written to stderr and the peak
// resident size, and can start the program as an unprivileged user or under a
// resource limit.

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/typical_score.h"
#include "support/wav_bytes.h"

namespace tonerender::e2e {

namespace fs = std::filesystem;
using tonerender::TempDir;

// The user and group that "unprivileged" runs take when the tests run as root.
inline constexpr uid_t NobodyId = 65534;

// True when the test programs were built with AddressSanitizer; then so was
// the program under test, which maps a huge shadow region and measures memory
// differently.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool BuiltWithAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool BuiltWithAddressSanitizer = true;
#else
inline constexpr bool BuiltWithAddressSanitizer = false;
#endif
#else
inline constexpr bool BuiltWithAddressSanitizer = false;
#endif

// Likewise for ThreadSanitizer, whose shadow takes terabytes of address space
// too and a larger stack.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool BuiltWithThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool BuiltWithThreadSanitizer = true;
#else
inline constexpr bool BuiltWithThreadSanitizer = false;
#endif
#else
inline constexpr bool BuiltWithThreadSanitizer = false;
#endif

// The file the dynamic loader finds for `soname`, with every link followed;
// empty when it finds none: the file to cover (Launch::covered_files) to make
// a library unloadable.
inline std::string LoadedFileOf(const char* soname) {
  void* const handle = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return {};
  link_map* map = nullptr;
  std::string file;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr)
    file = fs::canonical(map->l_name).string();
  ::dlclose(handle);
  return file;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

using wav_bytes::SampleAt;
using wav_bytes::U32At;

struct Launch {
  fs::path program;                             // the path executed (argv[0] too)
  fs::path cwd;                                 // the working directory
  std::vector<std::string> args{};              // arguments after argv[0]
  bool unprivileged = false;                    // as user and group 65534, without groups, when run as root
  std::optional<rlim_t> file_size_limit{};      // RLIMIT_FSIZE
  std::optional<rlim_t> address_space_limit{};  // RLIMIT_AS
  std::optional<rlim_t> stack_limit{};          // RLIMIT_STACK
  bool stderr_closed_pipe = false;              // stderr a pipe whose reading end is closed
  std::string cgroup_procs{};                   // a cgroup.procs file to join before exec, or empty
  bool one_processor = false;                   // pinned to the first processor it may run on
  std::optional<fs::path> stdin_file{};         // standard input from this file, else /dev/null
  bool stdout_to_pipe = false;                  // standard output into a pipe that Wait reads into `out`
  // With stdout_to_pipe: the pipe is closed after this many bytes (a reader
  // that goes away early).
  std::optional<std::size_t> stdout_bytes_read{};
  int stdout_fd = -1;  // else: standard output on this descriptor (a terminal, say); else /dev/null
  // Files that read as empty for the program alone: /dev/null bound over each
  // in a mount namespace of its own (root only; the child fails with status
  // 127 and "mount namespace: ..." where that cannot be made).
  std::vector<std::string> covered_files{};
};

struct Outcome {
  bool exited = false;  // false when a signal ended the process
  int status = -1;      // exit status, or the signal number
  std::string err;      // everything written to stderr
  std::string out;      // with stdout_to_pipe: what was read from standard output
  long max_rss_kib = 0;
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << (outcome.exited ? "exit " : "signal ") << outcome.status << ", stderr \"" << outcome.err
             << "\"";
}

// A started program: wait for it with Wait.
struct Running {
  pid_t pid = -1;
  int err_fd = -1;  // the read end of its stderr
  int out_fd = -1;  // with stdout_to_pipe: the read end of its stdout
  std::optional<std::size_t> out_limit;
};

inline Running Start(const Launch& launch) {
  std::vector<std::string> words{launch.program.string()};
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string program = launch.program.string();
  const std::string cwd = launch.cwd.string();
  const bool drop = launch.unprivileged && ::geteuid() == 0;

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int out_fds[2] = {-1, -1};
  if (launch.stdout_to_pipe && ::pipe2(out_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string stdin_file = launch.stdin_file ? launch.stdin_file->string() : std::string("/dev/null");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    const auto fail = [](const char* what) {
      const int error = errno;
      ::write(2, what, std::strlen(what));
      ::write(2, ": ", 2);
      const char* reason = ::strerror(error);
      ::write(2, reason, std::strlen(reason));
      ::_exit(127);
    };
    const int null_fd = ::open("/dev/null", O_RDWR);
    const int in_fd = ::open(stdin_file.c_str(), O_RDONLY);
    if (in_fd < 0) fail("open standard input");
    ::dup2(in_fd, 0);
    ::dup2(out_fds[1] >= 0 ? out_fds[1] : launch.stdout_fd >= 0 ? launch.stdout_fd : null_fd, 1);
    ::dup2(pipe_fds[1], 2);
    if (::chdir(cwd.c_str()) != 0) fail("chdir");
    if (!launch.cgroup_procs.empty()) {
      // "0" is the process that writes it.
      const int procs = ::open(launch.cgroup_procs.c_str(), O_WRONLY);
      if (procs < 0 || ::write(procs, "0", 1) != 1) fail("joining the cgroup");
      ::close(procs);
    }
    if (launch.one_processor) {
      cpu_set_t allowed;
      if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) fail("sched_getaffinity");
      int first = 0;
      while (!CPU_ISSET(first, &allowed)) ++first;
      CPU_ZERO(&allowed);
      CPU_SET(first, &allowed);
      if (::sched_setaffinity(0, sizeof allowed, &allowed) != 0) fail("sched_setaffinity");
    }
    if (!launch.covered_files.empty()) {
      // Private first, so that the binds stay in the program's namespace.
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        fail("mount namespace");
      }
      for (const std::string& file : launch.covered_files) {
        if (::mount("/dev/null", file.c_str(), nullptr, MS_BIND, nullptr) != 0) fail("mount namespace: bind");
      }
    }
    if (launch.stack_limit) {
      const rlimit limit{*launch.stack_limit, *launch.stack_limit};
      if (::setrlimit(RLIMIT_STACK, &limit) != 0) fail("setrlimit(RLIMIT_STACK)");
    }
    if (launch.file_size_limit) {
      const rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) fail("setrlimit(RLIMIT_FSIZE)");
    }
    if (launch.address_space_limit) {
      const rlimit limit{*launch.address_space_limit, *launch.address_space_limit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) fail("setrlimit(RLIMIT_AS)");
    }
    if (drop) {
      if (::setgroups(0, nullptr) != 0) fail("setgroups");
      if (::setresgid(NobodyId, NobodyId, NobodyId) != 0) fail("setresgid");
      if (::setresuid(NobodyId, NobodyId, NobodyId) != 0) fail("setresuid");
    }
    if (launch.stderr_closed_pipe) {
      // The parent then reads the end of its pipe at once: nothing is captured.
      int closed[2];
      if (::pipe(closed) != 0) fail("pipe");
      ::close(closed[0]);
      ::dup2(closed[1], 2);
      ::close(closed[1]);
    }
    ::execv(program.c_str(), argv.data());
    fail("execv");
  }
  ::close(pipe_fds[1]);
  if (out_fds[1] >= 0) ::close(out_fds[1]);
  return {pid, pipe_fds[0], out_fds[0], launch.stdout_bytes_read};
}

inline Outcome Wait(const Running& running) {
  Outcome outcome;
  std::vector<char> buffer(1 << 16);
  int err_fd = running.err_fd;
  int out_fd = running.out_fd;
  // Both pipes at once: a program that fills one while the other is read
  // must not stall.
  while (err_fd >= 0 || out_fd >= 0) {
    pollfd fds[2] = {{err_fd, POLLIN, 0}, {out_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      std::string& into = i == 0 ? outcome.err : outcome.out;
      std::size_t want = buffer.size();
      if (i == 1 && running.out_limit) want = std::min(want, *running.out_limit - outcome.out.size());
      const ssize_t got = ::read(fds[i].fd, buffer.data(), want);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) into.append(buffer.data(), static_cast<std::size_t>(got));
      const bool full = i == 1 && running.out_limit && outcome.out.size() >= *running.out_limit;
      if (got <= 0 || full) {
        ::close(fds[i].fd);
        (i == 0 ? err_fd : out_fd) = -1;
      }
    }
  }
  int status = 0;
  rusage usage{};
  while (::wait4(running.pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  }
  outcome.exited = WIFEXITED(status);
  outcome.status = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  outcome.max_rss_kib = usage.ru_maxrss;
  return outcome;
}

inline Outcome Spawn(const Launch& launch) { return Wait(Start(launch)); }

// A run that succeeded: exit status 0 and not a byte on stderr.
inline ::testing::AssertionResult Succeeded(const Outcome& outcome) {
  if (outcome.exited && outcome.status == 0 && outcome.err.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << outcome;
}

// The file the program writes for `score_bytes`: a copy of the built program
// in a fresh directory of its own, the score in another as the working
// directory, run with no limit.
inline std::string RenderInFreshDirectories(std::string_view score_bytes) {
  TempDir bin;
  TempDir work;
  fs::copy_file(TONERENDER_BINARY, bin / "tonerender");
  WriteFile(work / "notes.txt", score_bytes);
  EXPECT_TRUE(Succeeded(Spawn(Launch{.program = bin / "tonerender", .cwd = work.path()})));
  return ReadFile(bin / "sound.wav");
}

// What a directory holds: each entry's kind, permission bits and content (the
// target of a symbolic link), one level deep.
inline std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const fs::file_status status = entry.symlink_status();
    std::ostringstream description;
    description << std::oct << static_cast<unsigned>(status.permissions()) << ' ';
    if (fs::is_symlink(status)) {
      description << "link to " << fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(status)) {
      description << "directory";
    } else if (fs::is_fifo(status)) {
      description << "FIFO";
    } else {
      description << "file of " << fs::file_size(entry.path()) << " bytes, content hash "
                  << std::hash<std::string>{}(ReadFile(entry.path()));
    }
    entries[entry.path().filename().string()] = description.str();
  }
  return entries;
}

// A copy of the built program in a directory of its own and a working
// directory for the score.
class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(TONERENDER_BINARY, program());
    fs::permissions(program(), fs::perms(0755));
  }

  fs::path program() const { return bin_ / "tonerender"; }
  fs::path output() const { return bin_ / "sound.wav"; }
  fs::path score() const { return work_ / "notes.txt"; }
  void WriteScore(std::string_view bytes) const { WriteFile(score(), bytes); }

  Launch Plain() const { return Launch{.program = program(), .cwd = work_.path()}; }
  Outcome Run() const { return Spawn(Plain()); }

  // Renders `score` with no limit in a directory of its own and returns the file.
  static std::string FreshRender(std::string_view score_bytes) {
    return RenderInFreshDirectories(score_bytes);
  }

  TempDir bin_;
  TempDir work_;
};

}  // namespace tonerender::e2e
