// File digests, the comparison of a file with known content, and the one
// verified download that both the release files and the launcher build use.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "release/manifest.h"

namespace lumo {

// The SHA-256 of all of the file's bytes as 64 lower-case hexadecimal digits.
// Streams the file through a small buffer; the file system's error otherwise.
Result<std::string> hashOf(const std::string& path);

// The one comparison of a file with known content: its length first, so a file
// of another length is never read, then its digest with the expected one as
// text (case counts). expectedDigest is asked for only when the lengths agree.
// A folder in the file's place answers no. Fails with the file system's error,
// or expectedDigest's, when the metadata or a digest cannot be had.
Result<bool> hasContent(const std::string& path, std::int64_t size,
                        const std::function<Result<std::string>()>& expectedDigest);

// Whether the file at target has the listed size and digest. Only size and
// sha256 of f are consulted; a file of another length is not read. Every
// failure counts as no.
bool matches(const std::string& target, const file& f);

// Called with the byte count of every read that delivered data, before the
// next read starts.
using ProgressCallback = std::function<void(std::int64_t)>;

// One verified download.
struct VerifiedFetch {
  std::string url{};
  // Bounds the whole exchange, reading the body to its end included.
  std::chrono::milliseconds timeout{0};
  // Created or truncated, and written from the first byte.
  std::string dest{};
  // The digest the bytes must have, compared as text.
  std::string expected{};
  // May be empty.
  ProgressCallback onBytes{};
  // Whether dest is deleted when the transfer or the digest fails.
  bool removeOnFailure = false;
  // Whether a failed write is reported as "не записать <dest>: <error>".
  bool nameDestInWriteErrors = false;
  // A stop request ends the transfer at its next read with stopRequestError()
  // (base/stop.h); dest is then left as far as it was written, whatever
  // removeOnFailure says, since it is not a failed copy but an unfinished one.
  std::stop_token stop{};
  // When not empty: once verified, dest is renamed over this path in one step
  // (a read-only target too), as replaceFile does. A refused rename is
  // returned, and dest then stays under its own name.
  std::string renameTo{};
};

// GETs the url and copies the body into dest, hashing every piece as it is
// written, so nothing is read back. Fails with the transport error, "сервер
// ответил %s" for any status but 200 (kind replyStatus; the body then unread),
// dest's open, write or read error, or "отпечаток не совпал" (kind
// digestMismatch) when the digest of the bytes received differs. dest is untouched when the request fails; after dest was
// opened, a failed transfer or digest leaves it, partly or wholly written,
// unless removeOnFailure. The reply is closed on every way out.
Status fetchVerified(const VerifiedFetch& job);

// Fetches "/get/files/" + f.path into "<target>.part" beside the target,
// hashing while it writes, and renames the partial file over the target only
// when the digest equals f.sha256. The rename replaces the target in one step
// (a read-only target too), so the installed file is never missing: when the
// rename fails the old target stays as it was and the partial file stays
// beside it. On a write or read error or a digest mismatch the partial file is
// deleted and the target is untouched; folders created for the target stay.
// A stop request ends it at the next read, the partial file left for the next
// run.
Status download(const std::string& relay, const std::string& appDir, const file& f,
                const ProgressCallback& onBytes, std::stop_token stop = {});

}  // namespace lumo
