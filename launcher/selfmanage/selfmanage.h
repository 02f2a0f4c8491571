// Keeping one installed copy of the launcher in the data folder and replacing
// it with the server's build.
#pragma once

#include <string>

namespace lumo {

// Copies the running executable to "morviklumo.exe" unless it is the same file.
void settle(const std::string& dataDir);

// Swaps in the launcher build the server publishes when its digest differs.
void selfUpdate(const std::string& relay, const std::string& dataDir);

}  // namespace lumo
