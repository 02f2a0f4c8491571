// The signing of the publishing tool's build for Linux: OpenSSL reads the key
// files (encrypted ones included) and makes the signatures.
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include "base/text.h"
#include "publish/signing.h"

namespace lumo::publish {

namespace {

// The free function is a template argument, so the deleter holds no state and these pointers can
// be made from a bare OpenSSL pointer. unique_ptr skips the deleter for null, so the result of a
// failed call can be wrapped first and tested after.
template <class T, void (*Free)(T*)>
struct freer {
  void operator()(T* p) const { Free(p); }
};
using pkeyPtr = std::unique_ptr<EVP_PKEY, freer<EVP_PKEY, EVP_PKEY_free>>;
using pkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using bioPtr = std::unique_ptr<BIO, freer<BIO, BIO_free_all>>;
using sigPtr = std::unique_ptr<ECDSA_SIG, freer<ECDSA_SIG, ECDSA_SIG_free>>;
using paramBldPtr = std::unique_ptr<OSSL_PARAM_BLD, freer<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using paramPtr = std::unique_ptr<OSSL_PARAM, freer<OSSL_PARAM, OSSL_PARAM_free>>;

// OpenSSL's own account of the last failure, and its queue emptied.
std::string opensslReason() {
  // The code is read before the queue is cleared, or nothing would be left to report. Clearing
  // keeps this failure from being given as the reason for a later one.
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return "OpenSSL не сообщил причину";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::string utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// What the password callback needs, and what it found.
struct passwordRequest {
  const passwordSource* source;
  std::string file;
  bool asked = false;
  std::optional<Error> failure;
};

// OpenSSL calls this for an encrypted key in the middle of PEM_read_bio_PrivateKey and takes back
// a length, or -1 for failure. An Error cannot pass through that interface, so it is left in the
// request, where loadSigningKey finds it once the read has failed.
int passwordCallback(char* buf, int size, int /*writing*/, void* data) {
  auto& request = *static_cast<passwordRequest*>(data);
  request.asked = true;
  if (!*request.source) {
    request.failure = Error(format("ключ %s зашифрован, а пароль взять неоткуда", request.file));
    return -1;
  }
  Result<std::string> password = (*request.source)(request.file);
  if (!password.ok()) {
    request.failure = password.error();
    return -1;
  }
  std::string& text = password.value();
  // The buffer has room for `size` bytes and needs no terminating zero, since the length is
  // returned.
  const int n =
      static_cast<int>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(size)));
  std::memcpy(buf, text.data(), static_cast<std::size_t>(n));
  // Unlike a memset just before the string dies, OPENSSL_cleanse is not optimised away.
  OPENSSL_cleanse(text.data(), text.size());
  return n;
}

class opensslKey final : public signingKey {
 public:
  explicit opensslKey(pkeyPtr key) : key_(std::move(key)) {}

  Result<rawSignature> sign(const Sha256::Digest& digest) const override {
    pkeyCtxPtr ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
    std::size_t length = 0;
    // EVP_PKEY_sign takes a finished digest and hashes nothing itself; naming SHA-256 tells it
    // what length to expect. The call with a null buffer only asks for the room needed, an upper
    // bound: 72 bytes of DER for P-256.
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()) <= 0)
      return Error(opensslReason());
    std::vector<unsigned char> der(length);
    if (EVP_PKEY_sign(ctx.get(), der.data(), &length, digest.data(), digest.size()) <= 0)
      return Error(opensslReason());
    // OpenSSL writes DER; the launcher reads r || s, each padded to 32 bytes.
    const unsigned char* at = der.data();
    // The second call set length to the bytes really written, which can be fewer than der.size(),
    // so the parser is given length.
    sigPtr parsed(d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(length)));
    if (!parsed) return Error(opensslReason());
    const BIGNUM *r = nullptr, *s = nullptr;
    // r and s still belong to parsed, which has to live until both are copied out.
    ECDSA_SIG_get0(parsed.get(), &r, &s);
    rawSignature out{};
    // Padding on the left keeps s at offset 32: an r of 31 bytes becomes one zero byte and then
    // its 31.
    if (BN_bn2binpad(r, out.data(), 32) != 32 || BN_bn2binpad(s, out.data() + 32, 32) != 32)
      return Error("подпись не укладывается в 64 байта");
    return out;
  }

  Result<publicKey> publicPart() const override {
    // Starting from null makes EVP_PKEY_get_bn_param allocate the numbers, which the caller then
    // owns. They are freed before the result is looked at, so a failure on y still frees x.
    BIGNUM *x = nullptr, *y = nullptr;
    publicKey out{};
    const bool got = EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_EC_PUB_X, &x) &&
                     EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &y) &&
                     BN_bn2binpad(x, out.data(), 32) == 32 &&
                     BN_bn2binpad(y, out.data() + 32, 32) == 32;
    BN_free(x);
    BN_free(y);
    if (!got) return Error(opensslReason());
    return out;
  }

 private:
  pkeyPtr key_;
};

// Asked before an opensslKey is made, because that class writes halves of 32 bytes; a P-384
// coordinate takes 48. The two names accepted mean the same curve.
bool isP256(EVP_PKEY* key) {
  if (!EVP_PKEY_is_a(key, "EC")) return false;
  char group[64] = {};
  std::size_t length = 0;
  if (!EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                      &length))
    return false;
  return std::string_view(group, length) == "prime256v1" ||
         std::string_view(group, length) == "P-256";
}

}  // namespace

Result<std::unique_ptr<signingKey>> loadSigningKey(const std::filesystem::path& file,
                                                   const passwordSource& password) {
  const std::string name = utf8(file);
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error(format("не открыть ключ %s", name));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The BIO reads text in place without copying it, so text must outlive the BIO.
  bioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  passwordRequest request{&password, name, false, std::nullopt};
  pkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, passwordCallback, &request)
                  : nullptr);
  if (!key) {
    // The callback's own failure goes first, as it says more than OpenSSL's failed read. The queue
    // is emptied here because this path does not go through opensslReason.
    if (request.failure) {
      ERR_clear_error();
      return *request.failure;
    }
    if (request.asked)
      return Error(format("ключ %s не расшифровать: неверный пароль (%s)", name, opensslReason()));
    return Error(format("в %s нет закрытого ключа в PEM (%s)", name, opensslReason()));
  }
  if (!isP256(key.get())) return Error(format("ключ %s не для ECDSA на кривой P-256", name));
  return std::unique_ptr<signingKey>(new opensslKey(std::move(key)));
}

Result<bool> verifySignature(const publicKey& key, const Sha256::Digest& digest,
                             const rawSignature& signature) {
  // An uncompressed P-256 point is the byte 4, then x and y: 1 + 32 + 32 = 65 bytes, the last 64
  // being the raw key as it stands.
  unsigned char point[65];
  point[0] = 4;  // uncompressed
  std::memcpy(point + 1, key.data(), key.size());
  paramBldPtr build(OSSL_PARAM_BLD_new());
  if (!build ||
      !OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point))
    return Error(opensslReason());
  paramPtr params(OSSL_PARAM_BLD_to_param(build.get()));
  pkeyCtxPtr fromData(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* made = nullptr;
  // A point that is not on the curve is turned down here with an Error, while a signature that
  // merely does not match gives false at the end.
  if (!params || !fromData || EVP_PKEY_fromdata_init(fromData.get()) <= 0 ||
      EVP_PKEY_fromdata(fromData.get(), &made, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
    return Error(format("ключ не принят: %s", opensslReason()));
  const pkeyPtr publicPart(made);

  sigPtr sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes over r and s when it succeeds, and sig frees them from then on. In this
  // branch it has not, so both are freed by hand.
  if (!sig || !r || !s || !ECDSA_SIG_set0(sig.get(), r, s)) {
    BN_free(r);
    BN_free(s);
    return Error(opensslReason());
  }
  unsigned char* der = nullptr;
  const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLength <= 0) return Error(opensslReason());
  pkeyCtxPtr ctx(EVP_PKEY_CTX_new(publicPart.get(), nullptr));
  // Starting below 0 makes a context that could not be set up count as not verified.
  int verified = -1;
  if (ctx && EVP_PKEY_verify_init(ctx.get()) > 0 &&
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) > 0)
    verified = EVP_PKEY_verify(ctx.get(), der, static_cast<std::size_t>(derLength), digest.data(),
                               digest.size());
  OPENSSL_free(der);
  ERR_clear_error();
  // 0 is a signature that does not verify; below 0 one OpenSSL could not read
  // (r or s out of range), which verifies nothing either.
  return verified == 1;
}

}  // namespace lumo::publish
