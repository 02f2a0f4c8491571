/*
 * Checks the base64 codec, the signature file format, the acceptance rule and the key blob without
 * any real cryptography. Keys and signatures are recognisable byte patterns, and toyVerify
 * compares their first bytes, so the patterns alone decide which pair matches. Expected lines are
 * spelled with encodeBase64, so the signature file tests rest on the codec that the Base64 tests
 * pin to literal texts. Error messages are compared whole, so changing their wording breaks these
 * tests.
 */
#include "update/signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumo {
namespace {

// Bytes count up from first, so a shifted or swapped byte shows in a comparison:
// filledSignature(100) runs from 100 to 163. Only s[0], which is first itself, matters to
// toyVerify.
rawSignature filledSignature(std::uint8_t first) {
  rawSignature s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(first + i);
  return s;
}

// All 64 bytes equal first, so filledKey(n) matches filledSignature(n) under toyVerify.
publicKey filledKey(std::uint8_t first) {
  publicKey k{};
  k.fill(first);
  return k;
}

// Adds no line end, so each case chooses its own: LF, CR LF or none.
std::string lineOf(const rawSignature& s) {
  return encodeBase64(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

// The texts cover each remainder of the length by 3, hence two, one and no padding characters. The
// bytes FF FE give the six-bit groups 63, 63 and 56, spelled "//4=", which reaches the end of the
// alphabet.
TEST(Base64, KnownTextsBothWays) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {"\xff\xfe", "//4="}};
  for (const auto& c : cases) {
    EXPECT_EQ(encodeBase64(c.bytes), c.text);
    auto back = decodeBase64(c.text);
    ASSERT_TRUE(back.ok()) << c.text;
    EXPECT_EQ(back.value(), c.bytes);
  }
  // Covers the zero byte, which the C strings above cannot hold. 256 is 85 × 3 + 1, so the text
  // also ends in two padding characters.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  auto back = decodeBase64(encodeBase64(all));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), all);
}

// "Zh==" and "Zm9=" have the right shape but set bits that no byte uses: a lax decoder would read
// them as "Zg==" and "Zm8=", giving one signature several spellings. "Zm-v" and "Zm_v" use the URL
// alphabet.
TEST(Base64, RefusesAnythingButOneStrictSpelling) {
  for (const char* text : {"Zg=", "Zg", "Zg=a", "Z===", "====", "Zh==", "Zm9=", "Zm9v\n", " Zm9v",
                           "Zm-v", "Zm_v", "Zg==Zg=="})
    EXPECT_FALSE(decodeBase64(text).ok()) << text;
}

TEST(SignatureFile, ReadsOneSignatureALine) {
  const rawSignature a = filledSignature(1), b = filledSignature(100);
  const struct {
    const char* name;
    std::string text;
    std::vector<rawSignature> want;
  } cases[] = {
      {"one line", lineOf(a) + "\n", {a}},
      {"no final line end", lineOf(a), {a}},
      {"two lines", lineOf(a) + "\n" + lineOf(b) + "\n", {a, b}},
      {"CR LF and blank lines", "\r\n" + lineOf(a) + "\r\n \r\n" + lineOf(b) + "\r\n\r\n", {a, b}},
  };
  for (const auto& c : cases) {
    auto got = parseSignatureFile(c.text);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a good result.
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
    EXPECT_EQ(got.value(), c.want) << c.name;
  }
  EXPECT_EQ(formatSignatureFile({a, b}), lineOf(a) + "\n" + lineOf(b) + "\n");
}

TEST(SignatureFile, RefusesEmptyAndMalformedFiles) {
  const std::string good = lineOf(filledSignature(7));
  const std::string signature63 = encodeBase64(std::string(63, 'x'));
  // 64 and 65 bytes both encode to 88 characters, differing in padding, so the length of the line
  // cannot tell them apart; the decoded size must be checked.
  const std::string signature65 = encodeBase64(std::string(65, 'x'));
  const struct {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"empty", "", "файл подписи пуст"},
      {"only blank lines", "\n  \r\n\n", "файл подписи пуст"},
      {"not base64", "<html>404</html>\n", "строка 1: не подпись (ожидается base64 от 64 байт)"},
      {"a bad second line", good + "\n" + good.substr(1) + "\n",
       "строка 2: не подпись (ожидается base64 от 64 байт)"},
      {"63 bytes", signature63, "строка 1: не подпись (ожидается base64 от 64 байт)"},
      {"65 bytes", signature65, "строка 1: не подпись (ожидается base64 от 64 байт)"},
      {"two on one line", good + " " + good, "строка 1: не подпись (ожидается base64 от 64 байт)"},
      {"DER as base64", encodeBase64("\x30\x44\x02\x20" + std::string(68, 'a')),
       "строка 1: не подпись (ожидается base64 от 64 байт)"},
  };
  for (const auto& c : cases) {
    auto got = parseSignatureFile(c.text);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().message(), c.error) << c.name;
  }
}

// A stand-in for the curve: a signature verifies with a key when their first
// bytes are equal; a key starting with 0xEE cannot be used at all.
Result<bool> toyVerify(const publicKey& key, const Sha256::Digest&, const rawSignature& signature) {
  if (key[0] == 0xEE) return Error("BCrypt: ключ не принят: 0xC000000D");
  return key[0] == signature[0];
}

// An error from one pair must not end the search: with the keys 0xEE and 2, the first check
// errors, the second finds 2 equal to 2, and the file is accepted. The verifier's error is
// appended to the refusal only when nothing verifies.
TEST(AcceptSignatures, AnySignatureWithAnyKey) {
  const Sha256::Digest digest{};
  const std::vector<publicKey> keys = {filledKey(1), filledKey(2)};
  const std::string byKey1 = lineOf(filledSignature(1)), byKey2 = lineOf(filledSignature(2));
  const std::string byOther = lineOf(filledSignature(9));
  const struct {
    const char* name;
    std::string file;
    std::vector<publicKey> keys;
    const char* error;  // empty: accepted
  } cases[] = {
      {"the first key", byKey1 + "\n", keys, ""},
      {"the second key", byKey2 + "\n", keys, ""},
      {"only the second signature verifies", byOther + "\n" + byKey2 + "\n", keys, ""},
      {"no signature verifies", byOther + "\n" + byOther + "\n", keys,
       "ни одна подпись не подтверждается ключами этого загрузчика"},
      {"no keys at all",
       byKey1 + "\n",
       {},
       "ни одна подпись не подтверждается ключами этого загрузчика"},
      {"one key unusable, the other verifies", byKey2 + "\n", {filledKey(0xEE), filledKey(2)}, ""},
      {"the only key unusable",
       byKey1 + "\n",
       {filledKey(0xEE)},
       "ни одна подпись не подтверждается ключами этого загрузчика: BCrypt: ключ не принят: 0xC000000D"},
      {"malformed file", "x\n", keys, "строка 1: не подпись (ожидается base64 от 64 байт)"},
  };
  for (const auto& c : cases) {
    const Status s = acceptSignatures(digest, c.file, c.keys, toyVerify);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(s.ok()) << c.name << ": " << s.error().message();
    } else {
      ASSERT_TRUE(s.failed()) << c.name;
      EXPECT_EQ(s.error().message(), c.error) << c.name;
    }
  }
}

// toyVerify ignores the digest, so the cases above would pass with a wrong one. Here the verifier
// records what it is given.
TEST(AcceptSignatures, TheDigestReachesTheVerifier) {
  Sha256 hash;
  hash.update("the manifest");
  const Sha256::Digest digest = hash.finish();
  Sha256::Digest seen{};
  const Status s =
      acceptSignatures(digest, lineOf(filledSignature(1)), {filledKey(1)},
                       [&](const publicKey&, const Sha256::Digest& d, const rawSignature&) {
                         seen = d;
                         return Result<bool>(true);
                       });
  EXPECT_TRUE(s.ok());
  EXPECT_EQ(seen, digest);
}

TEST(KeyBlob, WholeKeysOnly) {
  const std::vector<publicKey> keys = {filledKey(1), filledKey(2)};
  auto back = parseKeyBlob(keyBlob(keys));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), keys);
  // 0 is a multiple of 64 yet is refused, since at least one key is required; 127 is one byte
  // short of two keys.
  for (std::size_t size : {0, 1, 63, 65, 127}) {
    auto bad = parseKeyBlob(std::string(size, 'k'));
    ASSERT_FALSE(bad.ok()) << size;
    EXPECT_EQ(bad.error().message(), "ключи подписи повреждены");
  }
  EXPECT_TRUE(sharesKey(keys, {filledKey(3), filledKey(2)}));
  EXPECT_FALSE(sharesKey(keys, {filledKey(3)}));
  EXPECT_FALSE(sharesKey(keys, {}));
}

}  // namespace
}  // namespace lumo
