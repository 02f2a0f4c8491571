// Removal of a whole folder tree that never reaches outside it.
#pragma once

#include <string_view>

#include "base/error.h"

namespace lumo {

// Deletes path and everything under it, files before the folders that hold
// them. A symbolic link or junction, at the top or anywhere inside, is removed
// as a link: nothing behind it is read or deleted. Read-only entries are
// removed too. An entry that resists does not stop the others; the result is
// the first failure met. A path that does not exist is success.
Status removeTree(std::string_view path);

// Deletes one entry that is not walked into: a file, a link to a file, or a
// link to a folder (which goes as a folder entry, leaving its target alone).
// Read-only entries are removed too.
Status removeEntry(std::string_view path, bool folderEntry);

}  // namespace lumo
