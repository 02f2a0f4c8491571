// File digests, the test whether an installed file is the listed one, and the
// verified download of one release file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "update/manifest.h"

namespace lumo {

// The SHA-256 of all of the file's bytes as 64 lower-case hexadecimal digits.
// Streams the file through a small buffer; the file system's error otherwise.
Result<std::string> hashOf(const std::string& path);

// Whether the file at target has the listed size and digest. Only size and
// sha256 of f are consulted; a file of another length is not read. Every
// failure counts as no.
bool matches(const std::string& target, const file& f);

// Called with the byte count of every read that delivered data, before the
// next read starts.
using progressCallback = std::function<void(std::int64_t)>;

// Fetches "/get/files/" + f.path into "<target>.part" beside the target,
// hashing while it writes, and renames the partial file over the target only
// when the digest equals f.sha256. The rename replaces the target in one step
// (a read-only target too), so the installed file is never missing: when the
// rename fails the old target stays as it was and the partial file stays
// beside it. On a write or read error or a digest mismatch the partial file is
// deleted and the target is untouched; folders created for the target stay.
Status download(const std::string& relay, const std::string& appDir, const file& f,
                const progressCallback& onBytes);

}  // namespace lumo
