// The version document that names the published launcher build and its digest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "release/document_stamp.h"

namespace lumo {

// What the document publishes of the build "morviklumo-setup.exe".
struct PublishedBuild {
  // Its digest as given; empty when none is published (no or null builds, no
  // or null record for that name, no or empty sha256).
  std::string sha256;
  // Its length in bytes, which bounds its download; -1 when the record gives
  // none (a document written before the record had one).
  std::int64_t size = -1;
};

// Reads the first JSON value only; malformed JSON or a value of the wrong type
// (builds not an object, a build record not an object, sha256 not a string,
// size not a whole number of 0 or more) is an error.
Result<PublishedBuild> parseVersionDocument(std::string_view bytes);

// The document the publisher serves for one build "morviklumo-setup.exe" with
// this digest and size (left out when negative), compact, the stamp's members
// first.
std::string encodeVersionDocument(const PublishedBuild& setup, const DocumentStamp& stamp);

}  // namespace lumo
