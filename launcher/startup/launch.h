// Starting the installed product and waiting for it.
#pragma once

#include <string>

namespace lumo {

// The entry program's name relative to the application folder: the local
// manifest copy's entry, or "tarvo.exe".
std::string entryName(const std::string& dataDir);

// Starts the entry program with the launcher's arguments and waits until it
// ends; reports a missing or unstartable program as a failure.
void launch(const std::string& dataDir, const std::string& appDir);

}  // namespace lumo
