// The local copy of the last applied manifest ("manifest.json" in the data
// folder, whose place DataFolder knows).
#pragma once

#include <string_view>

#include "base/error.h"
#include "release/manifest.h"

namespace lumo {

// The version and entry of the copy, read as the file is read and without
// holding its list: the files are left empty. A missing, unreadable, malformed
// or rule-breaking copy is an error (parseCopyHead); callers then act as if
// there were none. No emptiness test.
Result<manifest> loadManifestHead(std::string_view copyPath);

// Writes the copy under a temporary name and renames it over the old one, so
// a save that cannot complete leaves the previous copy as it was. Every
// failure is silent.
void saveManifest(std::string_view copyPath, const manifest& m);

}  // namespace lumo
