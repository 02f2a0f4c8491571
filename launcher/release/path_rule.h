// The path rule: every file a manifest names stays strictly inside the
// application folder, under exactly the name it was given.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "release/manifest.h"

namespace lumo {

// Whether one path names a place strictly inside the application folder that
// Windows stores under exactly that name. Fails with
// "недопустимый путь в манифесте: <path>", followed by ": <why>" when one name
// in it is what Windows cannot create (a character Windows forbids, a trailing
// dot or space, a device name); control characters show as \xNN.
Status checkPathRule(std::string_view path);
// checkPathRule for every file's path and for the entry when it is not empty;
// the first breach is returned.
Status checkManifestPaths(const manifest& m);

// The file's place on disk: the application folder joined with the path,
// forward slashes turned into backslashes, cleaned.
std::string localTargetPath(std::string_view appDir, std::string_view path);

}  // namespace lumo
