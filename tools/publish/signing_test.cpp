/*
 * Tests signing from the single key up to the whole command line. The SigningKey tests call
 * loadSigningKey, sign and verifySignature directly, against public keys kept separately from the
 * key files. The SignedPublish tests drive run() on a small product tree in a temporary directory,
 * then read the documents and their .sig files back from site/get and verify them as a launcher
 * would. Refusals are checked by exit code and message, and by what is left on disk.
 */
#include "publish/signing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "base/text.h"
#include "publish/publish.h"
#include "release/document_stamp.h"
#include "release/manifest_encode.h"
#include "release/manifest_parse.h"
#include "release/version_doc.h"
#include "support/pe_image.h"
#include "support/test_keys.h"

namespace lumo::publish {
namespace {

namespace fs = std::filesystem;
using lumo::testing::kEncryptedKey1File;
using lumo::testing::kEncryptedKey1Password;
using lumo::testing::kOutsiderKey;
using lumo::testing::kReleaseKey1;
using lumo::testing::kReleaseKey2;
using lumo::testing::publicKeyOf;
using lumo::testing::testKey;

fs::path keyFile(const char* name) { return fs::path(LUMO_TEST_KEYS) / name; }
fs::path keyFile(const testKey& k) { return keyFile(k.file); }

// Hashes as releaseSigner does, over the exact bytes, so a signature from the tool can be checked
// without asking the tool for its digest.
Sha256::Digest digestOf(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Whether the document has a signature in the file that the key verifies.
bool signedBy(const std::string& document, const std::string& signatureFile, const testKey& key) {
  // An error of any kind comes out as false, so a false here does not tell an unreadable signature
  // file from one made with another key.
  return acceptSignatures(digestOf(document), signatureFile, {publicKeyOf(key)}, verifySignature)
      .ok();
}

// A launcher build as far as its resources go, carrying these keys.
std::string launcherWith(const std::vector<const testKey*>& keys) {
  std::vector<publicKey> points;
  for (const testKey* k : keys) points.push_back(publicKeyOf(*k));
  std::vector<lumo::testing::resourceItem> items = {{16, 1, "version information"}};
  // Without keys the resource is left out altogether rather than written empty, which gives the
  // build the "without keys" case needs.
  if (!keys.empty()) items.push_back({10, LUMO_RELEASE_KEYS_RESOURCE, keyBlob(points)});
  return lumo::testing::makeProgram(items);
}

// The key files of the tests are the keys the raw forms in test_keys.h stand
// for, so what the Windows tests sign with CNG is what this tool signs.
TEST(SigningKey, TheTestKeysAreTheirRawForms) {
  const Sha256::Digest digest = digestOf("morvik.lumo");
  // Each key's signature is tried against all three public keys, nine pairs in all, and only the
  // three matching pairs may verify. This would also catch a verifySignature that accepts
  // everything, which a test of matching pairs alone would let through.
  for (const testKey* k : {&kReleaseKey1, &kReleaseKey2, &kOutsiderKey}) {
    SCOPED_TRACE(k->file);
    // The empty password source is enough here, because these key files are not encrypted and the
    // callback is never run.
    auto key = loadSigningKey(keyFile(*k), {});
    ASSERT_TRUE(key.ok()) << key.error().message();
    auto signature = key.value()->sign(digest);
    ASSERT_TRUE(signature.ok()) << signature.error().message();
    auto part = key.value()->publicPart();
    ASSERT_TRUE(part.ok()) << part.error().message();
    EXPECT_EQ(part.value(), publicKeyOf(*k));
    for (const testKey* other : {&kReleaseKey1, &kReleaseKey2, &kOutsiderKey}) {
      auto verified = verifySignature(publicKeyOf(*other), digest, signature.value());
      ASSERT_TRUE(verified.ok()) << verified.error().message();
      EXPECT_EQ(verified.value(), other == k) << other->file;
    }
  }
  // What OpenSSL's own command line made, in the launcher's form.
  auto openssl = decodeBase64(lumo::testing::kOpenSslSignatureOfMorvikLumo);
  // A signature made outside this code shows that the r || s layout is right in itself, and not
  // merely the same mistake made in both sign and verifySignature.
  ASSERT_TRUE(openssl.ok());
  rawSignature fromCommandLine{};
  std::copy(openssl.value().begin(), openssl.value().end(), fromCommandLine.begin());
  auto verified = verifySignature(publicKeyOf(kReleaseKey1), digest, fromCommandLine);
  ASSERT_TRUE(verified.ok());
  EXPECT_TRUE(verified.value());
}

// About one signature in 128 has an r or s with a leading zero byte; each
// must still come out as 32 bytes and verify.
TEST(SigningKey, EverySignatureIsSixtyFourBytesThatVerify) {
  auto key = loadSigningKey(keyFile(kReleaseKey2), {});
  ASSERT_TRUE(key.ok()) << key.error().message();
  int shortIntegers = 0;
  // With two numbers per signature and a chance of 1 in 256 for each, 600 signatures give about
  // 600 / 128, or between four and five, with a leading zero byte.
  for (int i = 0; i < 600; ++i) {
    const Sha256::Digest digest = digestOf(std::to_string(i));
    auto signature = key.value()->sign(digest);
    ASSERT_TRUE(signature.ok());
    // Byte 0 is the top byte of r and byte 32 the top byte of s.
    shortIntegers += signature.value()[0] == 0 || signature.value()[32] == 0;
    auto verified = verifySignature(publicKeyOf(kReleaseKey2), digest, signature.value());
    ASSERT_TRUE(verified.ok() && verified.value()) << "signature " << i;
  }
  // The count is recorded and not asserted: signatures carry a random part, so a run without any
  // short number is unlikely but possible.
  RecordProperty("signatures_with_a_short_integer", shortIntegers);
}

TEST(SigningKey, EncryptedKeysTakeTheirPasswordFromTheInput) {
  // The line ends as Windows writes it. getline takes the LF and passwordsFrom the CR; a CR left
  // in place would make the password wrong.
  std::istringstream right(std::string(kEncryptedKey1Password) + "\r\n");
  auto key = loadSigningKey(keyFile(kEncryptedKey1File), passwordsFrom(right));
  ASSERT_TRUE(key.ok()) << key.error().message();
  const Sha256::Digest digest = digestOf("release");
  auto signature = key.value()->sign(digest);
  ASSERT_TRUE(signature.ok());
  EXPECT_TRUE(verifySignature(publicKeyOf(kReleaseKey1), digest, signature.value()).value());

  const std::string file = keyFile(kEncryptedKey1File).string();
  // These streams are declared ahead of the table because the password sources in it keep
  // references to them.
  std::istringstream wrong("wrong horse\n"), none("");
  // Three ways to have no usable password, each with its own message: OpenSSL turns the password
  // down, the callback gets an error from the source, or there is no source to call.
  const struct {
    const char* name;
    passwordSource source;
    std::string error;
  } refusals[] = {
      {"wrong password", passwordsFrom(wrong),
       "ключ " + file + " не расшифровать: неверный пароль"},
      {"input ran out", passwordsFrom(none), "нет пароля ключа " + file + " на стандартном вводе"},
      {"no input at all", {}, "ключ " + file + " зашифрован, а пароль взять неоткуда"},
  };
  for (const auto& r : refusals) {
    auto refused = loadSigningKey(keyFile(kEncryptedKey1File), r.source);
    ASSERT_FALSE(refused.ok()) << r.name;
    // rfind from position 0 asks whether the message begins with the text. It is not compared
    // whole, since for a wrong password OpenSSL's reason follows in brackets.
    EXPECT_EQ(refused.error().message().rfind(r.error, 0), 0u)
        << r.name << ": " << refused.error().message();
    EXPECT_EQ(refused.error().message().find("horse"), std::string::npos)
        << "the password is never shown";
  }
}

TEST(SigningKey, OnlyP256PrivateKeys) {
  // The cases stop loadSigningKey at different points: the missing file when it is opened, the
  // first two when no private key can be read from the PEM, and the P-384 key only after it has
  // loaded, at the check of the curve.
  const struct {
    const char* file;
    const char* error;
  } cases[] = {
      {"release-1.pub.pem", "нет закрытого ключа в PEM"},
      {"release-keys.pem", "нет закрытого ключа в PEM"},
      {"p384.key", "не для ECDSA на кривой P-256"},
      {"no-such.key", "не открыть ключ"},
  };
  for (const auto& c : cases) {
    auto key = loadSigningKey(keyFile(c.file), {});
    ASSERT_FALSE(key.ok()) << c.file;
    EXPECT_NE(key.error().message().find(c.error), std::string::npos) << key.error().message();
  }
}

// Gives each test its own product tree and an output directory that does not exist until something
// is published, so a test can tell that a refused run wrote nothing.
class SignedPublish : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random number keeps tests that run at the same time out of each other's trees.
    root_ = fs::temp_directory_path() / ("lumo-signed-" + std::to_string(rd()));
    put(root_ / "product" / "tarvo.exe", "MZ product");
    put(root_ / "product" / "data" / "a.txt", "first");
  }
  void TearDown() override { fs::remove_all(root_); }

  static void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  fs::path get(const char* name) const { return root_ / "site" / "get" / name; }
  // The tool's command line; keys and a launcher build as given.
  int publish(const std::vector<const testKey*>& keys, const std::string* launcher,
              std::string* err = nullptr, const std::string& input = "") {
    // The version stays "1" in all calls, so two publishes in one test differ only in the
    // product's bytes, the keys or the launcher the test has changed.
    std::vector<std::string> args = {"--product", (root_ / "product").string(),
                                     "--out",     (root_ / "site").string(),
                                     "--version", "1",
                                     "--entry",   "tarvo.exe"};
    // A null launcher leaves the option out, which is a different case from a launcher build
    // without keys.
    if (launcher) {
      put(root_ / "morviklumo.exe", *launcher);
      args.insert(args.end(), {"--launcher", (root_ / "morviklumo.exe").string()});
    }
    // The option is repeated once for each key, and the order given here is the order of the lines
    // in the signature files.
    for (const testKey* k : keys) args.insert(args.end(), {"--sign-key", keyFile(*k).string()});
    std::ostringstream out, errors;
    std::istringstream in(input);
    // `in` lives as long as this call, which is as long as the password source that refers to it
    // is used.
    const int code = run(args, out, errors, nullptr, passwordsFrom(in));
    if (err) *err = errors.str();
    return code;
  }
  // Reads both files back from disk, so it checks the pair that was really left there, such as
  // manifest.json with manifest.json.sig.
  bool pairMatches(const char* document, const testKey& key) const {
    return signedBy(slurp(get(document)), slurp(get((std::string(document) + ".sig").c_str())),
                    key);
  }

  fs::path root_;
};

TEST_F(SignedPublish, EveryPublishLeavesMatchingPairs) {
  const std::string launcher = launcherWith({&kReleaseKey1});
  std::string err;
  ASSERT_EQ(publish({&kReleaseKey1}, &launcher, &err), 0) << err;
  EXPECT_TRUE(pairMatches("manifest.json", kReleaseKey1));
  EXPECT_TRUE(pairMatches("version", kReleaseKey1));
  const std::string firstManifest = slurp(get("manifest.json")),
                    firstSignature = slurp(get("manifest.json.sig"));

  // Changing one product file gives the second publish a new manifest over the same tree, where a
  // signature left from the first would no longer match.
  put(root_ / "product" / "data" / "a.txt", "second");
  ASSERT_EQ(publish({&kReleaseKey1}, &launcher, &err), 0) << err;
  EXPECT_NE(slurp(get("manifest.json")), firstManifest);
  EXPECT_TRUE(pairMatches("manifest.json", kReleaseKey1));
  EXPECT_TRUE(pairMatches("version", kReleaseKey1));
  // The old signature must fail on the new manifest; otherwise the matching pair above would not
  // prove that the signature had been renewed.
  EXPECT_FALSE(signedBy(slurp(get("manifest.json")), firstSignature, kReleaseKey1));
  // The .publishing entry must not outlast a finished publish.
  EXPECT_FALSE(fs::exists(root_ / "site" / "get" / ".publishing"));

  // Published without a key, the tree has no signature files left.
  ASSERT_EQ(publish({}, &launcher, &err), 0) << err;
  EXPECT_FALSE(fs::exists(get("manifest.json.sig")));
  EXPECT_FALSE(fs::exists(get("version.sig")));
}

TEST_F(SignedPublish, TwoKeysTwoLinesInTheirOrder) {
  // The launcher carries only the second of the two signing keys. The publish still goes through,
  // because one signature it can verify is enough.
  const std::string launcher = launcherWith({&kReleaseKey2});
  std::string err;
  ASSERT_EQ(publish({&kReleaseKey1, &kReleaseKey2}, &launcher, &err), 0) << err;
  for (const char* document : {"manifest.json", "version"}) {
    const std::string text = slurp(get(document));
    auto lines = parseSignatureFile(slurp(get((std::string(document) + ".sig").c_str())));
    ASSERT_TRUE(lines.ok());
    // The lines are then verified one by one, each with its own key, since acceptSignatures would
    // not show whether they had changed places.
    ASSERT_EQ(lines.value().size(), 2u);
    EXPECT_TRUE(
        verifySignature(publicKeyOf(kReleaseKey1), digestOf(text), lines.value()[0]).value());
    EXPECT_TRUE(
        verifySignature(publicKeyOf(kReleaseKey2), digestOf(text), lines.value()[1]).value());
  }
}

TEST_F(SignedPublish, WithoutALauncherOnlyTheManifestIsSigned) {
  std::string err;
  // The arguments are put together by hand because publish() takes testKey entries, and the
  // encrypted file is given by its name alone. It holds the same key as kReleaseKey1, so the
  // result is verified with that one.
  std::string input = std::string(kEncryptedKey1Password) + "\n";
  std::vector<std::string> args = {"--product",  (root_ / "product").string(),
                                   "--out",      (root_ / "site").string(),
                                   "--version",  "1",
                                   "--sign-key", keyFile(kEncryptedKey1File).string()};
  std::ostringstream out, errors;
  std::istringstream in(input);
  ASSERT_EQ(run(args, out, errors, nullptr, passwordsFrom(in)), 0) << errors.str();
  EXPECT_TRUE(pairMatches("manifest.json", kReleaseKey1));
  // With no launcher given, no signature for a version document may appear either.
  EXPECT_FALSE(fs::exists(get("version.sig")));
  // Part of the password is looked for in both output streams, since either could end up in a log.
  EXPECT_EQ(out.str().find("horse"), std::string::npos);
  EXPECT_EQ(errors.str().find("horse"), std::string::npos);
}

TEST_F(SignedPublish, ALauncherThatCouldNotVerifyTheSignaturesIsRefusedBeforeAnythingIsWritten) {
  // The signers are good in all the cases, so it is the launcher build that causes the refusal. In
  // the second case two keys sign and neither is the one carried, which shows that all of them
  // were tried.
  const struct {
    const char* name;
    std::string launcher;
    std::vector<const testKey*> signers;
    const char* error;
  } cases[] = {
      {"a build without keys", launcherWith({}), {&kReleaseKey1}, "нет ключей подписи"},
      {"a build with other keys",
       launcherWith({&kReleaseKey2}),
       {&kReleaseKey1, &kOutsiderKey},
       "ни одна подпись ключами --sign-key не подтверждается"},
      {"not a program",
       "MZ launcher",
       {&kReleaseKey1},
       "не прочитать ключи подписи в сборке загрузчика"},
      // Its first entry holds the signer's key, but Windows would load the
      // outsider's for a user of US English.
      {"a build with its keys in two languages",
       lumo::testing::makeProgram(
           {{10, LUMO_RELEASE_KEYS_RESOURCE, keyBlob({publicKeyOf(kReleaseKey1)}), 0x0407},
            {10, LUMO_RELEASE_KEYS_RESOURCE, keyBlob({publicKeyOf(kOutsiderKey)}), 0x0409}}),
       {&kReleaseKey1},
       "не прочитать ключи подписи в сборке загрузчика morviklumo.exe: ключи подписи записаны на 2 "
       "языках, а должны быть на одном"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    EXPECT_EQ(publish(c.signers, &c.launcher, &err), 1);
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    // The whole output directory must be missing: the launcher has to be checked before the first
    // file is written, not after a part of the release is in place.
    EXPECT_FALSE(fs::exists(root_ / "site")) << "nothing written";
  }
  // The same signer without a launcher is accepted, so the refusals above do not come from the key
  // or the product tree.
  std::string err;
  EXPECT_EQ(publish({&kReleaseKey1}, nullptr, &err), 0) << err;
  std::vector<std::string> args = {"--product",  (root_ / "product").string(),
                                   "--out",      (root_ / "site").string(),
                                   "--version",  "1",
                                   "--sign-key", (root_ / "missing.key").string()};
  std::ostringstream out, errors;
  // A key file that does not exist gives exit code 2, where an unsuitable launcher gave 1.
  EXPECT_EQ(run(args, out, errors), 2);
  EXPECT_NE(errors.str().find("нет файла ключа"), std::string::npos) << errors.str();
}

// What a schedule runs: the same documents, numbered anew, with a new expiry,
// signed again; no file of the release touched.
TEST_F(SignedPublish, ResignNumbersTheDocumentsAnewAndTouchesNoFile) {
  const std::string launcher = launcherWith({&kReleaseKey1});
  std::string err;
  ASSERT_EQ(publish({&kReleaseKey1}, &launcher, &err), 0) << err;
  const fs::path site = root_ / "site";
  const auto stampOf = [&](const char* document) {
    // EXPECT is used because ASSERT returns without a value and cannot stand in a lambda that
    // returns a stamp.
    Result<DocumentStamp> stamp = readDocumentStamp(slurp(get(document)));
    EXPECT_TRUE(stamp.ok() && stamp->sequence.has_value()) << document;
    return stamp.ok() ? *stamp : DocumentStamp{};
  };
  const std::int64_t published = *stampOf("manifest.json").sequence;
  const std::string manifestBefore = slurp(get("manifest.json"));
  // The times are taken before re-signing. A file written again with the same bytes would pass a
  // comparison of contents but not one of times.
  const auto fileTime = fs::last_write_time(get("files") / "data" / "a.txt");
  const auto setupTime = fs::last_write_time(get("morviklumo-setup.exe"));
  // Re-signing gets only the site directory and the options in `extra`, with no product or
  // launcher, so all it knows of the release must come from the published tree.
  const auto resign = [&](std::vector<std::string> extra, std::string* out = nullptr) {
    std::vector<std::string> args = {"--resign", site.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::ostringstream o, e;
    const int code = run(args, o, e);
    err = e.str();
    if (out) *out = o.str();
    return code;
  };

  std::string out;
  ASSERT_EQ(resign({"--sign-key", keyFile(kReleaseKey1).string(), "--valid-days", "7"}, &out), 0)
      << err;
  const DocumentStamp first = stampOf("manifest.json");
  // The number has to grow and not merely change.
  EXPECT_GT(*first.sequence, published);
  ASSERT_TRUE(first.expires.has_value());
  EXPECT_NE(
      out.find(format("переподписано в %s: номер выпуска %d, действует до %s",
                      (site / "get").string(), *first.sequence, formatUtcTime(*first.expires))),
      std::string::npos)
      << out;
  // Both documents must carry one number and one expiry, the same that was printed. Each is also
  // checked for its type, so that a stamp written with the wrong one would show.
  for (const char* document : {"manifest.json", "version"}) {
    SCOPED_TRACE(document);
    EXPECT_TRUE(pairMatches(document, kReleaseKey1));
    const DocumentStamp stamp = stampOf(document);
    EXPECT_EQ(stamp.type, std::string(document) == "version" ? "version" : "manifest");
    EXPECT_EQ(stamp.sequence, first.sequence);
    EXPECT_EQ(stamp.expires, first.expires);
  }
  // The same release: the records read back alike, only the stamp differs.
  EXPECT_EQ(encodeManifest(*parseManifestReply(slurp(get("manifest.json")))),
            encodeManifest(*parseManifestReply(manifestBefore)));
  // The version document must still describe the setup file on disk, by hash and by size, though
  // that file was not written again.
  EXPECT_EQ(parseVersionDocument(slurp(get("version")))->sha256,
            sha256Hex(slurp(get("morviklumo-setup.exe"))));
  EXPECT_EQ(parseVersionDocument(slurp(get("version")))->size,
            static_cast<std::int64_t>(slurp(get("morviklumo-setup.exe")).size()))
      << "the size stays through the re-signing";
  EXPECT_EQ(fs::last_write_time(get("files") / "data" / "a.txt"), fileTime);
  EXPECT_EQ(fs::last_write_time(get("morviklumo-setup.exe")), setupTime);
  EXPECT_FALSE(fs::exists(get(".publishing")));

  // Without --valid-days the documents hold for ever again.
  ASSERT_EQ(resign({"--sign-key", keyFile(kReleaseKey1).string()}), 0) << err;
  // The second re-signing must count on from the first, not from the number of the original
  // publish.
  EXPECT_GT(*stampOf("version").sequence, *first.sequence);
  EXPECT_FALSE(stampOf("manifest.json").expires.has_value());
  EXPECT_TRUE(pairMatches("manifest.json", kReleaseKey1));
}

TEST_F(SignedPublish, ResignSignsAgainOnlyWhatTheSameKeysSigned) {
  const std::string launcher = launcherWith({&kReleaseKey1});
  std::string err;
  ASSERT_EQ(publish({&kReleaseKey1}, &launcher, &err), 0) << err;
  const fs::path site = root_ / "site";
  const auto resign = [&](std::vector<std::string> args) {
    std::ostringstream o, e;
    const int code = run(args, o, e);
    err = e.str();
    return code;
  };
  // The tree is signed with key1 only, so key2 stands for a sound key that did not sign this
  // release. Both documents are read now, to compare with after each case.
  const std::string key1 = keyFile(kReleaseKey1).string(), key2 = keyFile(kReleaseKey2).string();
  const std::string manifest = slurp(get("manifest.json")), version = slurp(get("version"));
  // The cases share one tree and their changes add up, so the order matters: the second copies
  // manifest.json.sig over version.sig, and the third then removes manifest.json.sig. Exit code 1
  // goes with a tree that cannot be re-signed, 2 with a command line that is refused.
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> args;
    int code;
    const char* error;
  } cases[] = {
      {"another key",
       [] {},
       {"--resign", site.string(), "--sign-key", key2},
       1,
       "manifest.json не подписан ключами --sign-key"},
      {"a version document signed by another",
       [&] { put(get("version.sig"), slurp(get("manifest.json.sig"))); },
       {"--resign", site.string(), "--sign-key", key1},
       1,
       "version не подписан ключами --sign-key"},
      {"a manifest without its signature",
       [&] { fs::remove(get("manifest.json.sig")); },
       {"--resign", site.string(), "--sign-key", key1},
       1,
       "нет manifest.json.sig"},
      {"no tree",
       [] {},
       {"--resign", (root_ / "nowhere").string(), "--sign-key", key1},
       1,
       "нет manifest.json: переподписывать нечего"},
      {"with release options",
       [] {},
       {"--resign", site.string(), "--sign-key", key1, "--out", site.string()},
       2,
       "--resign не сочетается с --out"},
      {"without a key", [] {}, {"--resign", site.string()}, 2, "для --resign нужен --sign-key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(resign(c.args), c.code);
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    // Compared after each case, so a run that rewrote one document before refusing the other would
    // be caught in the case that did it.
    EXPECT_EQ(slurp(get("manifest.json")), manifest) << "nothing rewritten";
    EXPECT_EQ(slurp(get("version")), version);
  }
}

}  // namespace
}  // namespace lumo::publish
