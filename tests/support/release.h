// Shared by the update engine's Windows tests: a release served from a
// temporary folder, and the data folder's log and manifest copy read back.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/fs.h"
#include "base/paths.h"
#include "release/manifest.h"
#include "release/manifest_encode.h"
#include "release/path_rule.h"
#include "support/manifest_copy.h"
#include "update/sha256.h"

namespace lumo::testing {

// Lays out "get/manifest.json" and "get/files/..." under root.
inline manifest publish(const std::string& root, const std::string& version,
                        const std::string& entry,
                        const std::vector<std::pair<std::string, std::string>>& files) {
  manifest m{version, entry, {}};
  for (const auto& [path, bytes] : files) {
    m.files.push_back({path, static_cast<std::int64_t>(bytes.size()), sha256Hex(bytes)});
    std::string at = joinPath(root, "get\\files\\" + path);
    (void)makeDirs(parentDir(at));
    (void)writeFile(at, bytes);
  }
  (void)makeDirs(joinPath(root, "get"));
  (void)writeFile(joinPath(root, "get\\manifest.json"), encodeManifest(m));
  return m;
}

// The log's messages without their timestamps and line ends.
inline std::vector<std::string> logLines(const std::string& dataDir) {
  std::vector<std::string> out;
  auto text = readFile(joinPath(dataDir, "launcher.log"));
  if (!text.ok()) return out;
  std::size_t at = 0;
  while (at < text->size()) {
    std::size_t end = text->find("\r\n", at);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(at, end - at);
    out.push_back(line.size() > 20 ? line.substr(20) : line);
    at = end + 2;
  }
  return out;
}

// The data folder's manifest copy read whole, held to the path rule: an error
// for a copy that is missing, unreadable, malformed or breaks the rule.
inline Result<manifest> loadManifest(const std::string& dataDir) {
  Result<std::string> bytes = readFile(joinPath(dataDir, "manifest.json"));
  if (!bytes.ok()) return bytes.error();
  Result<manifest> m = parseManifestCopy(*bytes);
  if (!m.ok()) return m;
  if (Status s = checkManifestPaths(*m); s.failed()) return s.error();
  return m;
}

}  // namespace lumo::testing
