/*
 * Signs a document with test keys through CNG and gathers the signatures into one signature file.
 * signatureFile calls signWith once for each key, in the order given, and a failure there leaves
 * as an exception, so no partial file is returned.
 */
#include "support/signing.h"

#include <windows.h>
// After windows.h, which it relies on.
#include <bcrypt.h>

#include <cstring>
#include <stdexcept>

namespace lumo::testing {

rawSignature signWith(const testKey& key, std::string_view document) {
  Sha256 hash;
  hash.update(document);
  Sha256::Digest digest = hash.finish();
  // The private blob: its header, then X, Y and d.
  const std::string material = bytesOfHex(key.publicHex) + bytesOfHex(key.privateHex);
  std::string blob(sizeof(BCRYPT_ECCKEY_BLOB), '\0');
  // 32 is the byte length of X, Y and d each, so the two hex strings must decode to 96 bytes
  // together.
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, 32};
  std::memcpy(blob.data(), &header, sizeof header);
  blob += material;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_KEY_HANDLE handle = nullptr;
  rawSignature out{};
  ULONG written = 0;
  // The chain stops at the first failing call, and handles not yet opened stay null for the
  // cleanup below.
  const bool signedOk =
      BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) == 0 &&
      BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPRIVATE_BLOB, &handle,
                          reinterpret_cast<PUCHAR>(blob.data()), static_cast<ULONG>(blob.size()),
                          0) == 0 &&
      BCryptSignHash(handle, nullptr, digest.data(), static_cast<ULONG>(digest.size()), out.data(),
                     static_cast<ULONG>(out.size()), &written, 0) == 0 &&
      written == out.size();
  // Cleanup precedes the throw, so a failure releases its handles too.
  if (handle) BCryptDestroyKey(handle);
  if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!signedOk) throw std::runtime_error("signing with CNG failed");
  return out;
}

std::string signatureFile(std::string_view document, std::initializer_list<const testKey*> keys) {
  std::vector<rawSignature> signatures;
  for (const testKey* k : keys) signatures.push_back(signWith(*k, document));
  return formatSignatureFile(signatures);
}

}  // namespace lumo::testing
