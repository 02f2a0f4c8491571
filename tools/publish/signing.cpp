/*
 * Loads the private keys and uses them in three ways: to sign a document, to try a launcher build,
 * and to check signatures made earlier. Loading fills two parallel lists, keys and file names, and
 * signing walks them by one index so that an error can name its key. Both checks end in
 * acceptSignatures with verifySignature passed in; they differ in whose public keys they hand
 * over, those read out of the launcher build or the signer's own.
 */
#include "publish/signing.h"

#include "base/product_names.h"
#include "base/text.h"

namespace lumo::publish {

namespace {

std::string nameOf(const std::filesystem::path& p) {
  const std::u8string s = p.filename().u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace

// The returned function holds a reference to `in`, so the stream must outlive it. An empty line
// counts as an empty password; only the end of the input is a failure.
passwordSource passwordsFrom(std::istream& in) {
  return [&in](const std::string& keyFile) -> Result<std::string> {
    std::string line;
    if (!std::getline(in, line))
      return Error(format("нет пароля ключа %s на стандартном вводе", keyFile));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  };
}

Result<releaseSigner> releaseSigner::load(const std::vector<std::filesystem::path>& files,
                                          const passwordSource& password) {
  releaseSigner signer;
  for (const std::filesystem::path& file : files) {
    // Files are loaded in the order given, so with passwordsFrom the encrypted ones take their
    // lines in that order. The first failure ends the loading, and no partly filled signer is
    // returned.
    LUMO_ASSIGN_OR_RETURN(std::unique_ptr<signingKey> key, loadSigningKey(file, password));
    signer.keys_.push_back(std::move(key));
    signer.names_.push_back(nameOf(file));
  }
  return signer;
}

Result<std::string> releaseSigner::signatureFile(std::string_view document) const {
  Sha256 hash;
  hash.update(document);
  const Sha256::Digest digest = hash.finish();
  std::vector<rawSignature> signatures;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    auto signature = keys_[i]->sign(digest);
    if (!signature.ok())
      return wrap(format("подписать ключом %s не вышло", names_[i]), signature.error());
    signatures.push_back(signature.value());
  }
  return formatSignatureFile(signatures);
}

Status releaseSigner::checkLauncher(std::string_view launcher, const std::string& name) const {
  auto carried = keysOfBuild(launcher);
  if (!carried.ok())
    return wrap(format("не прочитать ключи подписи в сборке загрузчика %s", name), carried.error());
  // Any signature shows whether a key verifies this key's signatures.
  const std::string probe = std::string(kLauncherName) + " release keys";
  // All the keys sign the probe, so the build passes if it can verify just one of them.
  LUMO_ASSIGN_OR_RETURN(const std::string file, signatureFile(probe));
  Sha256 hash;
  hash.update(probe);
  const Status verified = acceptSignatures(hash.finish(), file, carried.value(), verifySignature);
  if (verified.ok()) return {};
  // Looked at only after the check has failed, to tell a build without keys from one with other
  // keys.
  if (carried.value().empty())
    return Error(
        format("в сборке загрузчика %s нет ключей подписи (она собрана без LUMO_RELEASE_KEYS): "
               "загрузчики с ключами её не примут, а новые пользователи получат загрузчик, который "
               "подписей не проверяет; соберите загрузчик с открытым ключом к --sign-key",
               name));
  return Error(
      format("ни одна подпись ключами --sign-key не подтверждается ключами в сборке загрузчика %s: "
             "загрузчики, заменив себя ею, отвергали бы каждый выпуск",
             name));
}

Status releaseSigner::checkSigned(std::string_view document, std::string_view signatureFile) const {
  std::vector<publicKey> own;
  for (const auto& key : keys_) {
    LUMO_ASSIGN_OR_RETURN(const publicKey part, key->publicPart());
    own.push_back(part);
  }
  Sha256 hash;
  hash.update(document);
  return acceptSignatures(hash.finish(), signatureFile, own, verifySignature);
}

}  // namespace lumo::publish
