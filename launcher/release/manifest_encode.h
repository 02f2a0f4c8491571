// The local copy's bytes: how a manifest is written.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "release/document_stamp.h"
#include "release/manifest.h"

namespace lumo {

// The local copy's bytes: two-space indentation, keys in field order, every
// key written, no newline after the final brace; an empty list is "[]".
std::string encodeManifest(const manifest& m);
// The same bytes in pieces of about 64 KiB, in order; put's first failure ends
// the encoding and is returned.
using PieceSink = std::function<Status(std::string_view piece)>;
Status encodeManifest(const manifest& m, const PieceSink& put);

// The manifest as the publisher serves it: the local copy's layout with the
// stamp's members first. The launcher keeps only the manifest's own members,
// so its local copy never carries a stamp.
std::string encodePublishedManifest(const manifest& m, const DocumentStamp& stamp);

}  // namespace lumo
