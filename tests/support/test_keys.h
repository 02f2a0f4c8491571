// The throwaway key pairs of the tests (tests/keys): release-1 and release-2
// are the keys built into the keyed test launcher (tests/keys/release-keys.pem),
// outsider is built into nothing. Their raw forms are kept here so the
// Windows tests can sign with CNG, which reads no PEM; a native test checks
// them against the PEM files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "update/signature.h"

namespace lumo::testing {

struct testKey {
  const char* file;        // under tests/keys
  const char* privateHex;  // the scalar d, 32 bytes
  const char* publicHex;   // X || Y, 64 bytes
};

inline constexpr testKey kReleaseKey1{
    "release-1.key", "bb7a4d703f28c5708e2776cac839ee5f9c9eb2893f4a5f92b2c42279d2186342",
    "56c34e6dbca1fe34073e27cd8d135adec42aef3cc755ef6f6f84e5f84de0a2fb"
    "59048e97e75377fff06d1b86881913bb9ea7b3b9f4bda9fbcb3ec9f121e32dc8"};
inline constexpr testKey kReleaseKey2{
    "release-2.key", "77ed334f2471f61f38e00816b684d4e15f2a5f1e9f1b0a3c19782fd522ef091a",
    "b6bf06153b59be789b83efce366cd370f03cb6794c447bc85e9551166e2648ac"
    "d0fbbae4459dc3fe16a2ec4bd0f1101e32bfdfb39554e947fd25961486e60491"};
inline constexpr testKey kOutsiderKey{
    "outsider.key", "e2c8648c5d338345f0a83868f710b902a2d7a86ec6ab3c33e1e847a75d5fe401",
    "2408b9022ea953d909376201461221776876d907decb6e01d317dd0dd1c0c95d"
    "4b2cc2247723c539ad831d39d9e6fee6d213a898a6edcd4eb59a5d8613d500ef"};
// release-1.key under the password "correct horse".
inline constexpr const char* kEncryptedKey1File = "release-1-encrypted.key";
inline constexpr const char* kEncryptedKey1Password = "correct horse";

// "morvik.lumo" signed with release-1.key by OpenSSL (openssl dgst -sha256
// -sign), its DER turned into r || s: what another implementation made.
inline constexpr const char* kOpenSslSignatureOfMorvikLumo =
    "0UeQxFg7RK7rzAYQC+SEHc4nzbqVIDNa144ySe1wyQgissHgQtDwvEoxmQfFOkbgWClSjIywx8T/nA3Ai2g/kg==";

inline std::string bytesOfHex(std::string_view hex) {
  const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(digit(hex[i]) << 4 | digit(hex[i + 1]));
  return out;
}

inline publicKey publicKeyOf(const testKey& k) {
  const std::string bytes = bytesOfHex(k.publicHex);
  publicKey out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(bytes[i]);
  return out;
}

}  // namespace lumo::testing
