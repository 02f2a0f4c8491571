#include "release/manifest_store.h"

#include "base/fs.h"
#include "base/paths.h"
#include "release/manifest_encode.h"
#include "release/manifest_parse.h"

namespace lumo {

namespace {
constexpr std::string_view kCopyName = "manifest.json";
}

Result<manifest> loadManifestHead(std::string_view dataDir) {
  LUMO_ASSIGN_OR_RETURN(DiskFile file,
                        DiskFile::open(joinPath(dataDir, kCopyName), DiskFile::Mode::readThrough));
  JsonCursor in([&](char* buf, std::size_t n) { return file.read(buf, n); });
  return parseCopyHead(in);
}

void saveManifest(std::string_view dataDir, const manifest& m) {
  (void)writeFileReplacing(joinPath(dataDir, kCopyName),
                           [&](const PieceSink& put) { return encodeManifest(m, put); });
}

}  // namespace lumo
