// Signing a release: the signature files written beside the manifest and the
// version document, and the check that the launcher build being published
// can verify them. The keys are ECDSA P-256 private keys in PEM, as openssl
// makes them; the signature files are in the form the launcher reads
// (update/signature.h).
#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "update/signature.h"

namespace lumo::publish {

// The password of an encrypted key file, asked for only when the file is
// encrypted. Never echoed, printed or kept after the key is read.
using passwordSource = std::function<Result<std::string>(const std::string& keyFile)>;

// One line of `in` for each key that asks (a CR before the LF dropped); fails
// with "нет пароля ключа <file> на стандартном вводе" once it has run out.
passwordSource passwordsFrom(std::istream& in);

// One loaded private key.
class signingKey {
 public:
  virtual ~signingKey() = default;
  // The signature r || s of the digest.
  virtual Result<rawSignature> sign(const Sha256::Digest& digest) const = 0;
  // The key's public half, as the launcher carries it.
  virtual Result<publicKey> publicPart() const = 0;
};

// Reads a PEM private key for ECDSA P-256 (PKCS#8 or SEC 1, encrypted or not).
// Fails naming the file: unreadable, not a private key, another kind of key or
// curve, a wrong or missing password. The publishing tool's Windows build
// signs nothing: it refuses every key, saying so.
Result<std::unique_ptr<signingKey>> loadSigningKey(const std::filesystem::path& file,
                                                   const passwordSource& password);

// Verification on the publishing side, as the launcher does it with CNG.
Result<bool> verifySignature(const publicKey& key, const Sha256::Digest& digest,
                             const rawSignature& signature);

// Every key given with --sign-key.
class releaseSigner {
 public:
  releaseSigner() = default;
  // No files: a signer that signs nothing.
  static Result<releaseSigner> load(const std::vector<std::filesystem::path>& files,
                                    const passwordSource& password);

  bool empty() const { return keys_.empty(); }
  // The signature file of the document's exact bytes: one line for each key,
  // in the order the keys were given.
  Result<std::string> signatureFile(std::string_view document) const;
  // Refuses a launcher build whose release keys verify none of the
  // signatures this signer makes: launchers that swapped it in would refuse
  // every release after. `launcher` is the file's bytes, `name` its name for
  // the message.
  Status checkLauncher(std::string_view launcher, const std::string& name) const;
  // Whether a signature of the file verifies the document with one of these
  // keys, as a launcher carrying them would check it (acceptSignatures).
  Status checkSigned(std::string_view document, std::string_view signatureFile) const;

 private:
  std::vector<std::shared_ptr<const signingKey>> keys_;
  std::vector<std::string> names_;
};

}  // namespace lumo::publish
