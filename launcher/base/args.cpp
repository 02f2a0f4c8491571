#include "base/args.h"

#include <windows.h>

#include "base/cmdline.h"
#include "base/syserror.h"
#include "base/text.h"

namespace lumo {

// Split here rather than by CommandLineToArgvW: that one function would bring
// shell32 and the COM and RPC libraries it loads into every run, about a
// mebibyte of resident memory.
const std::vector<std::string>& processArgs() {
  static const std::vector<std::string> args = splitCommandLine(utf8(GetCommandLineW()));
  return args;
}

}  // namespace lumo
