// Bringing the installed product in line with the release the server publishes.
#pragma once

#include <string>

#include "error.h"

namespace lumo {

// Returns the first error; on success the files are in place, strays pruned,
// the service reconciled, the earlier agent removed and the manifest saved.
Status syncFiles(const std::string& relay, const std::string& dataDir, const std::string& appDir);

}  // namespace lumo
