// Signed releases without the platform: the signature files served beside the
// manifest and the version document, the release keys a launcher build
// carries, and the rule that accepts a document. The verification itself is
// the system's (bcrypt_verify.h); it is handed in, so the rule is tested
// natively.
//
// A signature file is text: one signature a line, each the standard base64
// (with padding) of the 64 bytes r || s of an ECDSA P-256 signature over the
// SHA-256 of the document's exact bytes, both integers big-endian and padded
// to 32 bytes. Lines end with LF (a CR before it is allowed). Several lines let
// a release be signed by the old and the new key while keys change.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "update/release_keys_id.h"
#include "update/sha256.h"

namespace lumo {

// A P-256 public key as the 64 bytes X || Y of its point.
using publicKey = std::array<std::uint8_t, 64>;
// An ECDSA P-256 signature as the 64 bytes r || s.
using rawSignature = std::array<std::uint8_t, 64>;

// The keys a launcher build trusts. `enforced` is whether the build carries
// the keys resource at all: a build without it checks no signature and asks
// for none. A build with the resource whose keys cannot be read enforces with
// no keys, so it accepts nothing rather than everything.
struct KeyRing {
  bool enforced = false;
  std::vector<publicKey> keys;
};

// Whether a signature verifies with a key over a digest: false when it does
// not, an error when the check could not be made.
using signatureVerifier =
    std::function<Result<bool>(const publicKey&, const Sha256::Digest&, const rawSignature&)>;

// The signatures of a signature file, in order. Fails with
// "файл подписи пуст" when it holds no line but blank ones, and with
// "строка N: не подпись (ожидается base64 от 64 байт)" for the first line
// that is not exactly one signature; blank lines are skipped.
Result<std::vector<rawSignature>> parseSignatureFile(std::string_view text);

// A signature file holding these signatures, one a line, each ending in LF.
std::string formatSignatureFile(const std::vector<rawSignature>& signatures);

// Accepts a document, given as its digest, when any signature of the file
// verifies with any of the keys. Fails with the file's reading error, or with
// "ни одна подпись не подтверждается ключами этого загрузчика" (after the
// first error of the verifier, when it had one and nothing verified).
Status acceptSignatures(const Sha256::Digest& document, std::string_view signatureFile,
                        const std::vector<publicKey>& keys, const signatureVerifier& verify);

// The keys in the resource's bytes (64 bytes each, at least one). Fails with
// "ключи подписи повреждены" when the size is no whole number of keys.
Result<std::vector<publicKey>> parseKeyBlob(std::string_view blob);
// The resource's bytes for these keys.
std::string keyBlob(const std::vector<publicKey>& keys);

// The release keys a launcher build carries, read from its file's bytes (a
// Windows program): none when it has no keys resource. Fails when the bytes
// are not a Windows program that can be read, or the resource is damaged, or
// with "ключи подписи записаны на N языках, а должны быть на одном" when the
// resource has more than one language entry: Windows loads the one of the
// user's language, so any of them might be the keys the build trusts.
Result<std::vector<publicKey>> keysOfBuild(std::string_view image);

// Whether a launcher build checks signatures at all: it carries the keys
// resource, whatever the resource holds (one that cannot be read makes a build
// accept nothing). Fails when the bytes are not a Windows program that can be
// read.
Result<bool> checksSignatures(std::string_view image);

// The keys a run acts with, from the running build's keys and the bytes of
// the installed launcher: the running build's when it carries the keys
// resource; otherwise the installed launcher's when it carries them, so that a
// copy without keys (an older setup) run where the installed launcher has them
// trusts no less than the launcher it leaves in place; else none. Bytes that
// are no readable Windows program carry no keys, as settle sees them too.
// Fails with "установленный загрузчик: " and keysOfBuild's error when the
// installed launcher carries the resource but its keys cannot be read.
Result<KeyRing> keysOfRun(const KeyRing& running, std::string_view installed);

// Whether any key is in both lists.
bool sharesKey(const std::vector<publicKey>& a, const std::vector<publicKey>& b);

// Standard base64 with padding, as the signature lines use it.
std::string encodeBase64(std::string_view bytes);
// The bytes of strict base64 (padding required, no white space, no other
// character); an error for anything else.
Result<std::string> decodeBase64(std::string_view text);

}  // namespace lumo
