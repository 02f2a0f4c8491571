#include <iostream>
#include <string>
#include <vector>

#include "publish/publish.h"

#ifdef _WIN32
#include <windows.h>

#include "base/text.h"

// Wide arguments: the ANSI ones cannot carry every file name.
int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.push_back(lumo::toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(argv[i]))));
  // Progress only on a console; redirected to a file or a pipe it would be noise.
  DWORD mode = 0;
  const bool terminal = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  return lumo::publish::run(args, std::cout, std::cerr, terminal ? &std::cerr : nullptr);
}
#else
#include <unistd.h>

int main(int argc, char** argv) {
  // Progress only on a terminal; redirected to a file or a pipe it would be noise.
  const bool terminal = isatty(STDERR_FILENO) != 0;
  return lumo::publish::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                            terminal ? &std::cerr : nullptr);
}
#endif
