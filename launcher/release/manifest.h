// The release manifest: the version, the entry program and the files of one
// release. Reading it is in manifest_parse.h, the path rule that keeps every
// file inside the application folder in path_rule.h, the local copy's bytes in
// manifest_encode.h, and the copy on disk in manifest_store.h.
#pragma once

#include <string>

#include "base/error.h"
#include "release/file_list.h"

namespace lumo {

// manifest: one release as the server publishes it and the local copy keeps
// it: its label, its entry program and its files.
struct manifest {
  std::string version;  // opaque label, may be empty
  std::string entry;    // relative path of the entry program, may be empty
  FileList files;
};

// "пустой манифест" when the release lists no file. The server's reply must
// pass it; the local copy is not held to it.
inline Status checkNotEmpty(const manifest& m) {
  if (m.files.empty()) return Error("пустой манифест");
  return {};
}

}  // namespace lumo
