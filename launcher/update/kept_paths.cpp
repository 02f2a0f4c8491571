#include "update/kept_paths.h"

#include <algorithm>
#include <functional>

#include "base/paths.h"
#include "base/text.h"

namespace lumo {

std::string keptKey(std::string_view path) { return lowerCase(cleanPath(path)); }

std::uint64_t keptPaths::defaultHash(std::string_view key) {
  return static_cast<std::uint64_t>(std::hash<std::string_view>{}(key));
}

keptPaths::keptPaths(const fileList& files, hashFunction hash) : files_(files), hash_(hash) {
  slots_.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) slots_.emplace_back(hash_(keptKey(files.pathAt(i))), i);
  std::sort(slots_.begin(), slots_.end());
}

bool keptPaths::contains(std::string_view relPath) const {
  const std::string key = keptKey(relPath);
  const std::uint64_t h = hash_(key);
  auto it = std::lower_bound(slots_.begin(), slots_.end(), std::pair<std::uint64_t, std::size_t>(h, 0));
  for (; it != slots_.end() && it->first == h; ++it)
    if (keptKey(files_.pathAt(it->second)) == key) return true;
  return false;
}

}  // namespace lumo
