/*
 * Packs each file's key hash and list place into one word, sorts the words once, then answers a
 * lookup by binary search, rebuilding keys from the file list to compare them.
 */
#include "update/kept_paths.h"

#include <algorithm>
#include <functional>

#include "base/paths.h"
#include "base/text.h"

namespace lumo {

std::string keptKey(std::string_view path) { return lowerCase(cleanPath(path)); }

std::uint32_t KeptPaths::defaultHash(std::string_view key) {
  const auto h = static_cast<std::uint64_t>(std::hash<std::string_view>{}(key));
  // Folds a 64-bit hash into 32 bits; a 32-bit one passes unchanged, as its shifted half is 0.
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

KeptPaths::KeptPaths(const FileList& files, HashFunction hash) : files_(files), hash_(hash) {
  // A list past 2^32 files would need hundreds of gigabytes before it got here.
  slots_.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    slots_.push_back(std::uint64_t{hash_(keptKey(files.pathAt(i)))} << 32 |
                     static_cast<std::uint32_t>(i));
  std::sort(slots_.begin(), slots_.end());
}

bool KeptPaths::contains(std::string_view relPath) const {
  const std::string key = keptKey(relPath);
  const std::uint64_t h = hash_(key);
  // The lowest slot hash h can have, at place 0: for hash 7, 0x700000000.
  auto it = std::lower_bound(slots_.begin(), slots_.end(), h << 32);
  for (; it != slots_.end() && *it >> 32 == h; ++it)
    if (keptKey(files_.pathAt(*it & UINT32_MAX)) == key) return true;
  return false;
}

}  // namespace lumo
