// Which installed files a release keeps, asked for every file that pruning
// walks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "release/manifest.h"

namespace lumo {

// A listed path as pruning compares it: forward slashes turned into
// backslashes, cleaned, lower-cased by the Unicode rules (file names ignore
// letter case).
std::string keptKey(std::string_view path);

// The keys of a release's files, looked up without a set of strings: a release
// of a hundred thousand files would hold each path a second time. Holds 8
// bytes per file, a 32-bit hash of its key beside its place in the list,
// sorted, and compares the whole key on a hash hit, so a collision can neither
// keep a stray nor drop a listed file.
class KeptPaths {
 public:
  using HashFunction = std::uint32_t (*)(std::string_view key);
  static std::uint32_t defaultHash(std::string_view key);

  // files must outlive this object. hash is for tests that force collisions.
  explicit KeptPaths(const FileList& files, HashFunction hash = defaultHash);

  // Whether a path relative to the application folder names a listed file,
  // compared by keptKey.
  bool contains(std::string_view relPath) const;

 private:
  const FileList& files_;
  HashFunction hash_;
  std::vector<std::uint64_t> slots_;  // hash << 32 | place in files_, sorted
};

}  // namespace lumo
