// format_writer INTERFACE WAY FORMAT SCORE OUTPUT: writes the score file
// SCORE in the format named FORMAT to OUTPUT through the library, by its C++
// or C interface (INTERFACE: cpp or c) and one of its three ways (WAY):
// memory (the buffer then written to OUTPUT), callback (each piece appended
// to OUTPUT as it comes) or file (the library writes OUTPUT itself). For
// the decoders of tests/formats and for the tests that run the library in a
// process of its own. A failure prints one line and exits 1; a usage error
// exits 2.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tonerender/tonerender.h"
#include "tonerender/tonerender_c.h"

namespace {

int Append(void* context, const unsigned char* bytes, std::size_t size) {
  auto* out = static_cast<std::ofstream*>(context);
  out->write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  return out->good() ? 0 : EIO;
}

int WriteCpp(std::string_view way, tonerender::AudioFormat format, const std::string& score,
             const std::string& output) {
  try {
    if (way == "file") {
      tonerender::RenderFormatFile(score, output, format);
      return 0;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (way == "memory") {
      const std::vector<std::uint8_t> bytes = tonerender::RenderFormat(score, format);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    } else {
      tonerender::RenderFormatTo(score, format, [&](std::span<const std::uint8_t> bytes) {
        if (Append(&out, bytes.data(), bytes.size()) != 0) throw std::runtime_error("cannot write " + output);
      });
    }
    out.close();
    if (!out) throw std::runtime_error("cannot write " + output);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "format_writer: " << error.what() << '\n';
    return 1;
  }
}

int WriteC(std::string_view way, int format, const std::string& score, const std::string& output) {
  int status = 0;
  if (way == "file") {
    status = tonerender_render_format_file(score.data(), score.size(), output.c_str(), format);
  } else {
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (way == "memory") {
      unsigned char* bytes = nullptr;
      std::size_t size = 0;
      status = tonerender_render_format(score.data(), score.size(), format, &bytes, &size);
      if (status == 0) status = Append(&out, bytes, size);
      tonerender_free(bytes);
    } else {
      status = tonerender_render_format_to(score.data(), score.size(), format, &Append, &out);
    }
    out.close();
    if (status == 0 && !out) status = EIO;
  }
  if (status == 0) return 0;
  const char* unavailable = tonerender_format_unavailable(format);
  std::cerr << "format_writer: " << (unavailable != nullptr ? unavailable : output) << ": "
            << std::strerror(status) << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() != 5 || (args[0] != "cpp" && args[0] != "c") ||
      (args[1] != "memory" && args[1] != "callback" && args[1] != "file")) {
    std::cerr << "usage: format_writer cpp|c memory|callback|file FORMAT SCORE OUTPUT\n";
    return 2;
  }
  const std::optional<tonerender::AudioFormat> format = tonerender::AudioFormatNamed(args[2]);
  int c_format = -1;
  if (!format || tonerender_format_named(args[2].data(), args[2].size(), &c_format) != 0 ||
      c_format != static_cast<int>(*format)) {
    std::cerr << "format_writer: no format named " << args[2] << '\n';
    return 2;
  }
  std::ifstream in(std::string(args[3]), std::ios::binary);
  const std::string score((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    std::cerr << "format_writer: cannot read " << args[3] << '\n';
    return 1;
  }
  const std::string output(args[4]);
  return args[0] == "cpp" ? WriteCpp(args[1], *format, score, output)
                          : WriteC(args[1], c_format, score, output);
}
