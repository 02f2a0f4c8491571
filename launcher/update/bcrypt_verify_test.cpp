/*
 * Tests verifyP256 with a signature made by OpenSSL and one made by the test helper, then changes
 * the key, signature or digest and expects a refusal. With another valid key or another digest the
 * answer must be a plain false; where the change may make the input unusable, an error is accepted
 * as well.
 */
#include "update/bcrypt_verify.h"

#include <gtest/gtest.h>

#include "support/signing.h"
#include "support/test_keys.h"

namespace lumo {
namespace {

using testing::kOpenSslSignatureOfMorvikLumo;
using testing::kReleaseKey1;
using testing::kReleaseKey2;
using testing::publicKeyOf;

Sha256::Digest digestOf(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

// Text that does not decode to exactly the signature's length gives an all-zero signature instead
// of an error.
rawSignature fromBase64(std::string_view text) {
  auto bytes = decodeBase64(text);
  rawSignature out{};
  if (bytes.ok() && bytes.value().size() == out.size())
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<std::uint8_t>(bytes.value()[i]);
  return out;
}

TEST(VerifyP256, ASignatureMadeByOpenSslVerifies) {
  const rawSignature signature = fromBase64(kOpenSslSignatureOfMorvikLumo);
  auto good = verifyP256(publicKeyOf(kReleaseKey1), digestOf("morvik.lumo"), signature);
  ASSERT_TRUE(good.ok()) << good.error().message();
  EXPECT_TRUE(good.value());
  auto otherKey = verifyP256(publicKeyOf(kReleaseKey2), digestOf("morvik.lumo"), signature);
  ASSERT_TRUE(otherKey.ok()) << otherKey.error().message();
  EXPECT_FALSE(otherKey.value());
}

TEST(VerifyP256, OneFlippedBitAnywhereIsRefused) {
  const std::string document = "{\"version\":\"1\"}";
  const rawSignature signature = testing::signWith(kReleaseKey1, document);
  const Sha256::Digest digest = digestOf(document);
  auto good = verifyP256(publicKeyOf(kReleaseKey1), digest, signature);
  ASSERT_TRUE(good.ok()) << good.error().message();
  ASSERT_TRUE(good.value());
  // A bit of r, a bit of s, the last bit of each.
  for (std::size_t bit : {0u, 7u, 255u, 256u, 300u, 511u}) {
    rawSignature flipped = signature;
    // Bit 300 is bit 4 of byte 37, which lies in s, since r takes bytes 0 to 31.
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    auto r = verifyP256(publicKeyOf(kReleaseKey1), digest, flipped);
    EXPECT_FALSE(r.ok() && r.value()) << "signature bit " << bit;
  }
  Sha256::Digest otherDigest = digest;
  otherDigest[31] ^= 1;
  auto r = verifyP256(publicKeyOf(kReleaseKey1), otherDigest, signature);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_FALSE(r.value());
}

TEST(VerifyP256, AKeyOffTheCurveVerifiesNothing) {
  const rawSignature signature = fromBase64(kOpenSslSignatureOfMorvikLumo);
  publicKey offCurve = publicKeyOf(kReleaseKey1);
  // The last byte of Y: for a given X only two values of Y lie on the curve, so this change leaves
  // it.
  offCurve[63] ^= 1;
  auto r = verifyP256(offCurve, digestOf("morvik.lumo"), signature);
  EXPECT_FALSE(r.ok() && r.value());
}

}  // namespace
}  // namespace lumo
