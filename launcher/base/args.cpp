#include "base/args.h"

#include <windows.h>
#include <shellapi.h>

#include "base/syserror.h"

namespace lumo {

const std::vector<std::string>& processArgs() {
  static const std::vector<std::string> args = [] {
    std::vector<std::string> out;
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
    if (argv) {
      for (int i = 0; i < n; ++i) out.push_back(narrow(argv[i]));
      LocalFree(argv);
    }
    if (out.empty()) out.emplace_back();
    return out;
  }();
  return args;
}

}  // namespace lumo
