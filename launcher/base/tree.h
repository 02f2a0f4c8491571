// Removal of a whole folder tree that never reaches outside it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace lumo {

// Called with a folder's path once its entries are listed, before any of them
// is deleted: a seam for tests that change the tree in between.
using ListedHook = std::function<void(const std::string& folder)>;

// Deletes path and everything under it, files before the folders that hold
// them, each through a handle opened on the entry itself (never what a link
// in its place points at) and deleted through that handle. A symbolic link or
// junction, at the top or anywhere inside, is removed as a link: nothing
// behind it is read or deleted. A folder being emptied stays open, without
// delete sharing, so nothing on the way to an entry can be swapped for a link
// meanwhile; an entry that is no longer what its folder's listing showed is
// left alone and reported. Read-only entries are removed too. An entry that
// resists does not stop the others; the result is the first failure met. A
// path that does not exist is success.
Status removeTree(std::string_view path, const ListedHook& listed = {});

// Deletes one entry that is not walked into: a file, a link to a file, or a
// link to a folder (which goes as a folder entry, leaving its target alone).
// Read-only entries are removed too.
Status removeEntry(std::string_view path, bool folderEntry);

}  // namespace lumo
