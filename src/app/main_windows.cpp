// The program's entry on Windows: the arguments come as UTF-16 (wmain,
// linked with -municode) and are handed on in UTF-8 once, so that every name
// reaches the wide calls of the Windows API whole (io/handles_windows.h),
// whatever the console's code page. The standard streams are binary: a WAV
// file on standard output, or a score on standard input, passes byte for
// byte, with no line end translated and no Ctrl+Z taken for an end.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "io/handles_windows.h"

int wmain(int argc, wchar_t** argv) {
  for (std::FILE* stream : {stdin, stdout, stderr}) (void)::_setmode(::_fileno(stream), _O_BINARY);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.push_back(tonerender::Utf8FromWide(argv[i]));
  std::vector<char*> pointers;
  pointers.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return tonerender::RunProgram(argc, pointers.data(), tonerender::RenderOptions{});
}
