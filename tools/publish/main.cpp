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
  return lumo::publish::run(args, std::cout, std::cerr);
}
#else
int main(int argc, char** argv) {
  return lumo::publish::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
#endif
