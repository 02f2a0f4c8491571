#include "release/manifest_store.h"

#include "base/fs.h"
#include "release/manifest_encode.h"
#include "release/manifest_parse.h"

namespace lumo {

Result<manifest> loadManifestHead(std::string_view copyPath) {
  LUMO_ASSIGN_OR_RETURN(DiskFile file, DiskFile::open(copyPath, DiskFile::Mode::readThrough));
  JsonCursor in([&](char* buf, std::size_t n) { return file.read(buf, n); });
  return parseCopyHead(in);
}

void saveManifest(std::string_view copyPath, const manifest& m) {
  (void)writeFileReplacing(copyPath, [&](const PieceSink& put) { return encodeManifest(m, put); });
}

}  // namespace lumo
