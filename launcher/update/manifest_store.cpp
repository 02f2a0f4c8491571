/*
 * Keeps the manifest's local copy as one file in the data folder; read and parse errors go back to
 * the caller, while the outcome of a save is dropped.
 */
#include "update/manifest_store.h"

#include "base/fs.h"
#include "base/paths.h"

namespace lumo {

namespace {
constexpr std::string_view kCopyName = "manifest.json";
}

Result<manifest> loadManifest(std::string_view dataDir) {
  Result<std::string> bytes = readFile(joinPath(dataDir, kCopyName));
  if (!bytes) return bytes.error();
  Result<manifest> m = parseManifestCopy(*bytes);
  if (!m) return m;
  // Only the path rule is applied, so a copy that lists no files still loads.
  if (Status s = checkManifestPaths(*m)) return *s;
  return m;
}

Result<std::string> loadManifestVersion(std::string_view dataDir) {
  Result<std::string> bytes = readFile(joinPath(dataDir, kCopyName));
  if (!bytes) return bytes.error();
  return parseCopyVersion(*bytes);
}

void saveManifest(std::string_view dataDir, const manifest& m) {
  (void)writeFileReplacing(joinPath(dataDir, kCopyName),
                           [&](const pieceSink& put) { return encodeManifest(m, put); });
}

}  // namespace lumo
