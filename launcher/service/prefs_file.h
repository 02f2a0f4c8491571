// Reading the earlier agent's preferences file from disk.
#pragma once

#include <string>

#include "base/error.h"
#include "service/reconcile.h"

namespace lumo {

// Opens the file once and reads from that one handle at most kPrefsLimit + 1
// bytes and, with withRights, its owner and access list. With withRights the
// file is opened without following a link, so what is judged is what is read,
// and a link is seen as one. An error when it is missing or cannot be read.
Result<PrefsFile> readPrefsFile(const std::string& path, bool withRights);

}  // namespace lumo
