// Removal of everything in the application folder that the release does not list.
#pragma once

#include <stop_token>
#include <string>

#include "release/manifest.h"

namespace lumo {

// Deletes every file under appDir whose cleaned relative path is not one of
// m's files (letter case ignored), then every folder left empty, deepest
// first. Links are never followed: a link is removed as a link and whatever it
// points at is left alone. Read-only strays are removed too. Logs a summary
// when files were removed and a line per file that could not be; reports
// nothing back. Nothing outside appDir is touched. A stop request ends the
// removal before the next entry, empty folders left in place.
void prune(const std::string& dataDir, const std::string& appDir, const manifest& m,
           std::stop_token stop = {});

}  // namespace lumo
