#include "startup/options.h"

#include "base/paths.h"
#include "base/product_names.h"

namespace lumo {

bool hasOption(const Args& args, std::string_view option) {
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] == option) return true;
  return false;
}

bool serviceLikeRun(const Args& args) {
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--service" || args[i] == "--install" || args[i] == "--uninstall") return true;
  return false;
}

std::string pickRelay(std::string_view envRelay, const Args& args, std::string_view builtin) {
  if (!envRelay.empty()) return std::string(envRelay);
  constexpr std::string_view kEq = "--relay=";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--relay") {
      // The next element is taken unchecked, even when empty or another option: "--relay
      // --service" yields "--service".
      if (i + 1 < args.size()) return args[i + 1];
      continue;  // a trailing "--relay" has no value and is passed over
    }
    if (std::string_view(args[i]).substr(0, kEq.size()) == kEq) return args[i].substr(kEq.size());
  }
  return std::string(builtin);
}

std::string pickRootDir(bool machineWide, std::string_view programData,
                        std::string_view localAppData, std::string_view userProfile) {
  // Without a ProgramData value a machine-wide run falls through to the user's folders.
  if (machineWide && !programData.empty()) return joinPath(programData, kLauncherName);
  if (!localAppData.empty()) return joinPath(localAppData, kLauncherName);
  if (!userProfile.empty()) return joinPath(userProfile, kProfileFolderName);
  // A relative path, so it depends on the current directory.
  return kProfileFolderName;
}

}  // namespace lumo
