// The version document that names the published launcher build and its digest.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "release/document_stamp.h"

namespace lumo {

// The published digest of the build "morviklumo-setup.exe", as given; empty
// when the document publishes none (no or null builds, no or null record for
// that name, no or empty sha256). Reads the first JSON value only; malformed
// JSON or a value of the wrong type (builds not an object, a build record not
// an object, sha256 not a string) is an error.
Result<std::string> parseVersionDocument(std::string_view bytes);

// The document the publisher serves for one build "morviklumo-setup.exe" with
// this digest, compact, the stamp's members first.
std::string encodeVersionDocument(std::string_view setupDigest, const DocumentStamp& stamp);

}  // namespace lumo
