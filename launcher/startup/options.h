// Decisions taken from the command line and the environment, as pure functions
// of their inputs so every table of cases runs natively.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumo {

using Args = std::vector<std::string>;

// Whether an element after the program path equals the option exactly
// (whole argument, byte for byte, case-sensitive).
bool hasOption(const Args& args, std::string_view option);

// "--service", "--install" or "--uninstall" after the program path: the run is
// windowless and the data folder machine-wide.
bool serviceLikeRun(const Args& args);

// The server base address: a non-empty TARVO_RELAY, else the first "--relay X"
// or "--relay=X" (element 0 included), else the built-in default.
std::string pickRelay(std::string_view envRelay, const Args& args, std::string_view builtin);

// The data folder from the folders the environment names. machineWide is the
// option or the write probe's answer.
std::string pickRootDir(bool machineWide, std::string_view programData,
                        std::string_view localAppData, std::string_view userProfile);

}  // namespace lumo
