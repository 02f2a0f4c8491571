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
  for (int i = 1; i < argc; ++i) args.push_back(lumo::utf8(argv[i]));
  // Progress only on a console; redirected to a file or a pipe it would be noise.
  DWORD mode = 0;
  const bool terminal = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  return lumo::publish::run(args, std::cout, std::cerr, terminal ? &std::cerr : nullptr);
}
#else
#include <termios.h>
#include <unistd.h>

#include "publish/signing.h"

namespace {

// A key's password from standard input, a line for each encrypted key. Typed
// at a terminal it is asked for on standard error and not echoed.
lumo::Result<std::string> readPassword(const std::string& keyFile) {
  static const lumo::publish::passwordSource lines = lumo::publish::passwordsFrom(std::cin);
  termios was{};
  const bool typed = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &was) == 0;
  if (typed) {
    std::cerr << "пароль ключа " << keyFile << ": " << std::flush;
    termios quiet = was;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  lumo::Result<std::string> password = lines(keyFile);
  if (typed) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &was);
    std::cerr << "\n";
  }
  return password;
}

}  // namespace

int main(int argc, char** argv) {
  // Progress only on a terminal; redirected to a file or a pipe it would be noise.
  const bool terminal = isatty(STDERR_FILENO) != 0;
  return lumo::publish::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                            terminal ? &std::cerr : nullptr, readPassword);
}
#endif
