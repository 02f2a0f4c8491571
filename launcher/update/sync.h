// Bringing the installed product in line with the release the server publishes.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"

namespace lumo {

// The finishing steps that belong to other subsystems (the service and the
// earlier agent), run after pruning and before the manifest is saved. Given by
// the caller so that the update engine does not depend on them.
using FinishingSteps = std::function<void()>;

// Returns the first error; on success the files are in place, strays pruned,
// the finishing steps run and the manifest saved.
Status syncFiles(const std::string& relay, const std::string& dataDir, const std::string& appDir,
                 const FinishingSteps& afterPrune = {});

}  // namespace lumo
