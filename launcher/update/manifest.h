// The release manifest: its records, how the server's JSON and the local copy
// are read, the path rule that keeps every file inside the application folder,
// and the exact bytes of the local copy. No file system here; see
// manifest_store.h for the local copy on disk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "update/json_cursor.h"

namespace lumo {

// One file of a release.
struct file {
  std::string path;    // relative to the application folder, "/" separated
  std::int64_t size = 0;
  std::string sha256;  // used as given; never checked for form
};

// One release.
struct manifest {
  std::string version;  // opaque label, may be empty
  std::string entry;    // relative path of the entry program, may be empty
  std::vector<file> files;
};

// Reads the first JSON value of a server reply; whatever follows it is not
// looked at. An empty body fails with the reader's end-of-input error; a body
// that is just null gives an empty manifest. Neither the path rule nor the
// emptiness test is applied here.
Result<manifest> parseManifestReply(std::string_view bytes);
// The same as the reply arrives; in is left after the value.
Result<manifest> parseManifestReply(JsonCursor& in);
// Reads the whole text of a local copy: anything but white space after the
// value is an error. Neither the path rule nor the emptiness test is applied.
Result<manifest> parseManifestCopy(std::string_view bytes);
// The version and entry of a local copy that parseManifestCopy and
// checkManifestPaths both accept, read without keeping the file list: its
// files are left empty.
Result<manifest> parseCopyHead(std::string_view bytes);
Result<manifest> parseCopyHead(JsonCursor& in);

// "пустой манифест" when the release lists no file. The server's reply must
// pass it; the local copy is not held to it.
Status checkNotEmpty(const manifest& m);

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

// The local copy's bytes: two-space indentation, keys in field order, every
// key written, no newline after the final brace; an empty list is "[]".
std::string encodeManifest(const manifest& m);
// The same bytes in pieces of about 64 KiB, in order; put's first failure ends
// the encoding and is returned.
using pieceSink = std::function<Status(std::string_view piece)>;
Status encodeManifest(const manifest& m, const pieceSink& put);

}  // namespace lumo
