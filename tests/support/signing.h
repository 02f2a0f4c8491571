// Signing for the Windows tests, with CNG and the test keys: what the
// publishing tool does on the build side, for documents the tests make.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "support/test_keys.h"
#include "update/signature.h"

namespace lumo::testing {

// The ECDSA P-256 signature (r || s) of the document's SHA-256 by the key.
rawSignature signWith(const testKey& key, std::string_view document);

// A signature file with one line for each key, in order.
std::string signatureFile(std::string_view document, std::initializer_list<const testKey*> keys);

}  // namespace lumo::testing
