// The local copy of a manifest read back whole, list and all. The launcher
// reads its copy for the version alone (parseCopyHead); tests read it whole to
// see what was written. Platform-free, for native tests too.
#pragma once

#include <string_view>

#include "base/error.h"
#include "json/json_cursor.h"
#include "release/manifest_parse.h"

namespace lumo::testing {

// Reads the whole text of a local copy: anything but white space after the
// value is an error. Neither the path rule nor the emptiness test is applied.
inline Result<manifest> parseManifestCopy(std::string_view bytes) {
  JsonCursor in(bytes);
  Result<manifest> m = parseManifestReply(in);
  if (!m.ok()) return m;
  if (Status s = in.expectEnd(); s.failed()) return s.error();
  return m;
}

}  // namespace lumo::testing
