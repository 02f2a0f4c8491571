// The publishing tool's Windows build signs nothing: reading key files, often
// encrypted, is OpenSSL's work, and only the build for Linux carries it.
#include "base/text.h"
#include "publish/signing.h"

namespace lumo::publish {

namespace {
constexpr const char* kUnavailable =
    "--sign-key: эта сборка lumo-publish (для Windows) выпуски не подписывает; подпишите их сборкой "
    "для Linux (build/native/bin/lumo-publish), на машине, где лежит закрытый ключ";
}  // namespace

Result<std::unique_ptr<signingKey>> loadSigningKey(const std::filesystem::path&,
                                                   const passwordSource&) {
  return Error(kUnavailable);
}

Result<bool> verifySignature(const publicKey&, const Sha256::Digest&, const rawSignature&) {
  return Error(kUnavailable);
}

}  // namespace lumo::publish
