// Signed releases end to end: the launcher built with the test keys
// (release-1 and release-2) against a loopback server whose manifest, version
// document and signature files are signed, missing, damaged or tampered with;
// and the plain launcher, built without keys, asking for no signature at all.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "base/syserror.h"
#include "base/text.h"
#include "e2e/harness.h"
#include "e2e/published.h"
#include "e2e/served_release.h"
#include "release/document_stamp.h"
#include "release/manifest_encode.h"
#include "release/manifest_parse.h"
#include "selfmanage/selfmanage.h"
#include "support/files.h"
#include "support/signing.h"
#include "support/test_keys.h"
#include "support/test_server.h"
#include "update/accepted_sequences.h"
#include "update/signature.h"

namespace lumo::e2e {
namespace {

using lumo::testing::bodyFault;
using lumo::testing::kOutsiderKey;
using lumo::testing::kReleaseKey1;
using lumo::testing::kReleaseKey2;
using lumo::testing::signatureFile;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

std::string keyedLauncher() { return joinPath(binDir(), "lumo_keyed_launcher.exe"); }
// The test keys in German, first in the resource tree, and the outsider's key
// in US English, which Wine loads for its user (tests/CMakeLists.txt).
std::string twoLanguageLauncher() { return joinPath(binDir(), "lumo_two_language_launcher.exe"); }

using lumo::testing::put;

// The bytes with one bit of the character at `at` flipped.
std::string flipBit(std::string bytes, std::size_t at) {
  // Flips the lowest bit, so '2' (0x32) becomes '3' (0x33) and a digit stays a digit here. The
  // index must lie inside the string.
  bytes[at] = static_cast<char>(bytes[at] ^ 1);
  return bytes;
}

bool endsWithSig(const std::string& request) {
  // The length is tested first, since size() - 4 would wrap around for a shorter string.
  return request.size() >= 4 && request.compare(request.size() - 4, 4, ".sig") == 0;
}

// A product release served on loopback, installed by the keyed launcher.
struct SignedCase {
  // Must stay the first member: the ones below are initialised after it and take their paths from
  // it. The server is also destroyed before it.
  LauncherCase c{"signed"};
  ServedRelease release{joinPath(c.root(), "server")};
  std::string data = c.machineDataDir();
  std::string get = joinPath(c.root(), "server\\www\\get");
  std::string record = joinPath(c.root(), "record.json");

  RunResult run(const std::string& exe = keyedLauncher()) {
    (void)removeFile(record);
    RunOptions o;
    o.exe = exe;
    o.env[kRelayVariable] = release.relay();
    o.env["LUMO_PRODUCT_RECORD"] = record;
    RunResult r = c.run(o);
    EXPECT_FALSE(r.timedOut);
    EXPECT_THAT(r.boxes, IsEmpty());
    return r;
  }
  std::string served(const std::string& name) const { return readText(joinPath(get, name)); }
  void signManifest(std::initializer_list<const lumo::testing::testKey*> keys) {
    put(joinPath(get, "manifest.json.sig"), signatureFile(served("manifest.json"), keys));
  }
  std::vector<std::string> log() const { return logMessages(data); }
  bool productStarted() const { return fileExists(record); }
  // Release "1" (data/a.txt holding "one"), signed and installed; its local
  // copy of the manifest.
  std::string installFirst() {
    release.publish("1", {{"data/a.txt", "one"}});
    signManifest({&kReleaseKey1});
    run();
    EXPECT_THAT(log(), Contains("обновление завершено, версия 1"));
    return readText(joinPath(data, "manifest.json"));
  }
};

std::vector<std::pair<std::string, std::string>> productWith(const std::string& text) {
  return {{"data/a.txt", text}};
}

// A refused release leaves the product as it was and starts it, as every
// failed update does.
void expectKeptAndStarted(const SignedCase& k, const std::string& text, std::size_t fetched,
                          const std::string& copy) {
  EXPECT_EQ(k.release.fileRequests().size(), fetched) << "nothing downloaded";
  EXPECT_EQ(readText(joinPath(k.data, "app\\data\\a.txt")), text);
  EXPECT_EQ(readText(joinPath(k.data, "manifest.json")), copy) << "the local copy is kept";
  EXPECT_TRUE(k.productStarted()) << "the installed product is started";
}

std::int64_t sequenceOf(const std::string& document) {
  Result<DocumentStamp> stamp = readDocumentStamp(document);
  EXPECT_TRUE(stamp.ok() && stamp->sequence) << document;
  return stamp.ok() && stamp->sequence ? *stamp->sequence : 0;
}

TEST(SignedRelease, TheManifestIsTakenOnlyWithASignatureTheBuiltInKeysVerify) {
  SignedCase k;
  k.release.publish("1", productWith("one"));
  k.signManifest({&kReleaseKey1});
  k.run();
  ASSERT_THAT(k.log(), Contains("обновление завершено, версия 1")) << "a good signature";
  EXPECT_THAT(k.release.server().requests(), Contains("/get/manifest.json.sig"));
  // No version document is published: that stays as silent as it always was.
  EXPECT_THAT(k.log(), Not(Contains(StartsWith("подпись документа версии"))));

  k.release.publish("2", productWith("two"));
  const std::string manifest2 = k.served("manifest.json");
  const std::string signed2 = signatureFile(manifest2, {&kReleaseKey1});
  const std::size_t versionAt = manifest2.find("\"version\": \"2\"") + 12;
  // A document that is not the manifest: a version document, signed.
  const std::string versionDocument = format(R"({"builds":{"%s":{"sha256":"00"}}})", kSetupName);
  rawSignature flipped = lumo::testing::signWith(kReleaseKey1, manifest2);
  flipped[40] ^= 0x10;

  const struct {
    const char* name;
    std::function<void()> arrange;
    const char* cause;
  } refused[] = {
      {"no signature file", [&] { (void)removeFile(joinPath(k.get, "manifest.json.sig")); },
       "manifest.json.sig: сервер ответил 404 Not Found"},
      {"an empty signature file", [&] { put(joinPath(k.get, "manifest.json.sig"), ""); },
       "manifest.json.sig: файл подписи пуст"},
      {"a malformed line",
       [&] { put(joinPath(k.get, "manifest.json.sig"), "<html>not found</html>\n"); },
       "manifest.json.sig: строка 1: не подпись (ожидается base64 от 64 байт)"},
      {"one bit flipped in the manifest",
       [&] {
         put(joinPath(k.get, "manifest.json.sig"), signed2);
         k.release.server().set("/get/manifest.json", bodyFault(flipBit(manifest2, versionAt)));
       },
       "manifest.json.sig: ни одна подпись не подтверждается ключами этого загрузчика"},
      {"one bit flipped in the signature",
       [&] { put(joinPath(k.get, "manifest.json.sig"), formatSignatureFile({flipped})); },
       "manifest.json.sig: ни одна подпись не подтверждается ключами этого загрузчика"},
      {"a signature of the other document",
       [&] {
         put(joinPath(k.get, "manifest.json.sig"), signatureFile(versionDocument, {&kReleaseKey1}));
       },
       "manifest.json.sig: ни одна подпись не подтверждается ключами этого загрузчика"},
      {"a key built into nothing",
       [&] {
         put(joinPath(k.get, "manifest.json.sig"), signatureFile(manifest2, {&kOutsiderKey}));
       },
       "manifest.json.sig: ни одна подпись не подтверждается ключами этого загрузчика"},
  };
  const std::string copy = readText(joinPath(k.data, "manifest.json"));
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    row.arrange();
    const std::size_t fetched = k.release.fileRequests().size();
    k.run();
    EXPECT_THAT(
        k.log(),
        Contains(std::string("обновление не выполнено: подпись манифеста не подтверждена: ") +
                 row.cause));
    expectKeptAndStarted(k, "one", fetched, copy);
    EXPECT_EQ(readText(joinPath(k.data, "update.json")),
              R"({"status":"uptodate","version":"","percent":0})");
    k.release.server().clear();
  }

  // Two signatures, of which only the second verifies.
  put(joinPath(k.get, "manifest.json.sig"),
      signatureFile(manifest2, {&kOutsiderKey, &kReleaseKey1}));
  k.run();
  EXPECT_THAT(k.log(), Contains("обновление завершено, версия 2"));
  EXPECT_EQ(readText(joinPath(k.data, "app\\data\\a.txt")), "two");

  // The second built-in key.
  k.release.publish("3", productWith("three"));
  k.signManifest({&kReleaseKey2});
  k.run();
  EXPECT_THAT(k.log(), Contains("обновление завершено, версия 3"));
  EXPECT_EQ(readText(joinPath(k.data, "app\\data\\a.txt")), "three");
}

// Whoever holds the server cannot bring back an older signed release: each
// publish is numbered, and the highest number accepted is kept in the data
// folder. Going back is the publisher's to do, by publishing the old product
// again.
TEST(SignedRelease, AnOlderSignedReleaseServedAgainIsRefused) {
  SignedCase k;
  (void)k.installFirst();
  const std::string manifest1 = k.served("manifest.json"), signed1 = k.served("manifest.json.sig");
  k.release.publish("2", productWith("two"));
  k.signManifest({&kReleaseKey1});
  const std::int64_t second = sequenceOf(k.served("manifest.json"));
  k.run();
  ASSERT_THAT(k.log(), Contains("обновление завершено, версия 2"));
  EXPECT_EQ(readText(joinPath(k.data, kAcceptedSequencesName)),
            format(R"({"manifest":%d})", second));
  // The local copy keeps its own format: no stamp in it.
  const std::string copy = readText(joinPath(k.data, "manifest.json"));
  EXPECT_THAT(copy, StartsWith("{\n  \"version\": \"2\","));
  EXPECT_THAT(copy, Not(HasSubstr("sequence")));

  // Release 1's signed tree, served again.
  k.release.server().set("/get/manifest.json", bodyFault(manifest1));
  k.release.server().set("/get/manifest.json.sig", bodyFault(signed1));
  k.release.server().set("/get/files/data/a.txt", bodyFault("one"));
  const std::size_t fetched = k.release.fileRequests().size();
  k.run();
  EXPECT_THAT(k.log(),
              Contains(format("обновление не выполнено: номер выпуска %d ниже уже принятого %d",
                              sequenceOf(manifest1), second)));
  expectKeptAndStarted(k, "two", fetched, copy);
  k.release.server().clear();

  // Release 1's product published again: the newest word, so it installs.
  k.release.publish("1", productWith("one"));
  k.signManifest({&kReleaseKey1});
  EXPECT_GT(sequenceOf(k.served("manifest.json")), second);
  k.run();
  EXPECT_THAT(k.log(), Contains("обновление завершено, версия 1"));
  EXPECT_EQ(readText(joinPath(k.data, "app\\data\\a.txt")), "one");
}

// Documents published with --valid-days stop being taken when their days are
// over: the same documents cannot be served for ever.
TEST(SignedRelease, AnExpiredDocumentIsRefusedAndTheInstalledProductStarts) {
  SignedCase k;
  const std::string copy = k.installFirst();
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();

  // Published three days ago to hold one day.
  k.release.publish("2", productWith("two"), [&](publish::Options& o) {
    o.validDays = 1;
    o.publishedAt = now - 3 * 86400;
  });
  k.signManifest({&kReleaseKey1});
  Result<DocumentStamp> stamp = readDocumentStamp(k.served("manifest.json"));
  ASSERT_TRUE(stamp.ok() && stamp->expires);
  const std::size_t fetched = k.release.fileRequests().size();
  k.run();
  EXPECT_THAT(k.log(), Contains("обновление не выполнено: срок действия документа истёк " +
                                formatUtcTime(*stamp->expires)));
  expectKeptAndStarted(k, "one", fetched, copy);

  // Signed again to hold from now on: taken.
  k.release.publish("2", productWith("two"), [](publish::Options& o) { o.validDays = 1; });
  k.signManifest({&kReleaseKey1});
  k.run();
  EXPECT_THAT(k.log(), Contains("обновление завершено, версия 2"));
  EXPECT_EQ(readText(joinPath(k.data, "app\\data\\a.txt")), "two");
}

// A signature says who signed a document, the stamp which document it is: a
// signed document of another type, or of none, is never taken for the
// manifest, whatever it holds.
TEST(SignedRelease, OnlyADocumentSignedAsTheManifestIsTakenForIt) {
  SignedCase k;
  const std::string copy = k.installFirst();
  k.release.publish("2", productWith("two"));
  Result<manifest> release2 = parseManifestReply(k.served("manifest.json"));
  ASSERT_TRUE(release2.ok());
  const std::int64_t next = sequenceOf(k.served("manifest.json")) + 1;
  const struct {
    const char* name;
    std::string document;
    const char* cause;
  } cases[] = {
      {"a document holding files, typed version",
       encodePublishedManifest(*release2, DocumentStamp{"version", next, std::nullopt}),
       "документ подписан как version, а нужен manifest"},
      {"a manifest without a type, as an older publisher signed it", encodeManifest(*release2),
       "документ подписан как (без типа), а нужен manifest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    k.release.server().set("/get/manifest.json", bodyFault(c.document));
    k.release.server().set("/get/manifest.json.sig",
                           bodyFault(signatureFile(c.document, {&kReleaseKey1})));
    const std::size_t fetched = k.release.fileRequests().size();
    k.run();
    EXPECT_THAT(k.log(), Contains(std::string("обновление не выполнено: ") + c.cause));
    expectKeptAndStarted(k, "one", fetched, copy);
  }
}

// The first release carries no signature and the second does; the plain launcher installs both
// alike.
TEST(SignedRelease, ABuildWithoutKeysAsksForNoSignature) {
  SignedCase k;
  k.release.publish("1", productWith("one"));
  k.run(launcherExe());
  EXPECT_THAT(k.log(), Contains("обновление завершено, версия 1"));
  // A signed tree too: the plain launcher does not look at its signatures.
  k.release.publish("2", productWith("two"));
  k.signManifest({&kReleaseKey1});
  k.run(launcherExe());
  EXPECT_THAT(k.log(), Contains("обновление завершено, версия 2"));
  // Read after both runs, so the check covers the unsigned and the signed release together.
  const auto requests = k.release.server().requests();
  EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), endsWithSig));
}

// Which language entry the system loads is the user's language's, not the
// first: a build that trusted the one it loads would take releases the
// outsider signed, though a check of its file saw only the test keys.
TEST(SignedRelease, ABuildWhoseKeysResourceHasTwoLanguagesAcceptsNoSignature) {
  SignedCase k;
  k.release.publish("1", productWith("one"));
  k.signManifest({&kReleaseKey1});
  k.run();
  ASSERT_THAT(k.log(), Contains("обновление завершено, версия 1"));
  k.release.publish("2", productWith("two"));
  for (const lumo::testing::testKey* key : {&kOutsiderKey, &kReleaseKey1}) {
    SCOPED_TRACE(key == &kOutsiderKey ? "signed by the outsider" : "signed by a test key");
    k.signManifest({key});
    k.run(twoLanguageLauncher());
    EXPECT_THAT(k.log(), Contains("обновление не выполнено: подпись манифеста не подтверждена: "
                                  "manifest.json.sig: ни одна подпись не подтверждается ключами "
                                  "этого загрузчика"));
    EXPECT_THAT(k.log(), Not(Contains("обновление завершено, версия 2")));
    EXPECT_EQ(readText(joinPath(k.data, "app\\data\\a.txt")), "one");
    EXPECT_TRUE(k.productStarted()) << "the installed product is started";
  }
}

// An older setup without keys, run once by an administrator, would leave the
// service running a launcher that installs whatever the server says; a
// setup with keys still replaces the installed launcher as always.
TEST(SignedRelease, ASetupWithoutKeysNeverReplacesAnInstalledLauncherWithKeys) {
  SignedCase k;
  k.release.publish("1", productWith("one"));
  k.signManifest({&kReleaseKey1});
  const std::string installed = joinPath(k.data, kInstalledName);
  const std::string downloads = joinPath(k.c.root(), "Downloads");
  const std::string oldSetup = joinPath(downloads, "old-setup.exe");
  const std::string newSetup = joinPath(downloads, kSetupName);
  const std::string keyed = readText(keyedLauncher());
  // Another build with the keys: trailing bytes change its digest.
  const std::string otherKeyed = keyed + std::string(4096, 'x');
  put(oldSetup, readText(launcherExe()));
  put(newSetup, otherKeyed);
  k.run();
  ASSERT_TRUE(readText(installed) == keyed);

  k.run(oldSetup);
  EXPECT_TRUE(readText(installed) == keyed);
  EXPECT_FALSE(fileExists(installed + ".part"));
  EXPECT_THAT(k.log(),
              Contains("загрузчик с ключами подписи не заменён копией без них: " + oldSetup));
  EXPECT_THAT(k.log(), Contains("версия 1, всё на месте")) << "the run goes on";
  EXPECT_TRUE(k.productStarted());

  k.run(newSetup);
  EXPECT_TRUE(readText(installed) == otherKeyed);
  EXPECT_THAT(k.log(), Contains("загрузчик установлен: " + installed));
}

// The same old setup must not lower that trust through what it fetches
// either: it acts with the installed launcher's keys, so a server in other
// hands can have it swap in no build and install no release that the
// installed launcher would refuse; and with keys it cannot read, it acts on
// nothing the server says.
TEST(SignedRelease, ASetupWithoutKeysChecksWithTheInstalledLaunchersKeys) {
  SignedCase k;
  (void)k.installFirst();
  const std::string installed = joinPath(k.data, kInstalledName);
  const std::string oldSetup = joinPath(k.c.root(), "Downloads\\old-setup.exe");
  const std::string plain = readText(launcherExe()), keyed = readText(keyedLauncher());
  put(oldSetup, plain);
  ASSERT_TRUE(readText(installed) == keyed);
  const auto offering = [&](const std::string& build) {
    const std::string file = joinPath(k.c.root(), "offered-build.exe");
    put(file, build);
    return [file](publish::Options& o) { o.launcher = std::filesystem::path(utf16(file).value()); };
  };
  // What the server was asked for in the run.
  const auto runAsking = [&] {
    const std::size_t before = k.release.server().requests().size();
    k.run(oldSetup);
    const std::vector<std::string> all = k.release.server().requests();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  };

  // Unsigned: a new release, and the build without keys on offer.
  k.release.publish("2", productWith("two"), offering(plain));
  (void)runAsking();
  EXPECT_TRUE(readText(installed) == keyed) << "the build without keys is not swapped in";
  EXPECT_THAT(k.log(), Contains("подпись документа версии не подтверждена: version.sig: сервер "
                                "ответил 404 Not Found"));
  EXPECT_THAT(k.log(), Contains("обновление не выполнено: подпись манифеста не подтверждена: "
                                "manifest.json.sig: сервер ответил 404 Not Found"));
  EXPECT_EQ(readText(joinPath(k.data, "app\\data\\a.txt")), "one");
  EXPECT_TRUE(k.productStarted());

  // Signed by a key the installed launcher carries: the old setup acts on it.
  const std::string keyedBuild = keyed + std::string(4096, 'x');
  k.release.publish("3", productWith("three"), offering(keyedBuild));
  k.signManifest({&kReleaseKey1});
  put(joinPath(k.get, "version.sig"), signatureFile(k.served("version"), {&kReleaseKey2}));
  (void)runAsking();
  EXPECT_TRUE(readText(installed) == keyedBuild);
  EXPECT_THAT(k.log(),
              Contains("загрузчик обновлён, новая версия заработает со следующего запуска"));
  EXPECT_THAT(k.log(), Contains("обновление завершено, версия 3"));
  EXPECT_EQ(readText(joinPath(k.data, "app\\data\\a.txt")), "three");

  // An installed launcher whose keys cannot be read: nothing is asked for.
  put(installed, readText(twoLanguageLauncher()));
  k.release.publish("4", productWith("four"), offering(plain));
  const std::vector<std::string> asked = runAsking();
  const std::string unread =
      "установленный загрузчик: ключи подписи записаны на 2 языках, а должны быть на одном";
  EXPECT_THAT(k.log(), Contains("себя обновить не вышло: " + unread));
  EXPECT_THAT(k.log(), Contains("обновление не выполнено: " + unread));
  EXPECT_THAT(asked, IsEmpty());
  EXPECT_TRUE(readText(installed) == readText(twoLanguageLauncher()));
  EXPECT_EQ(readText(joinPath(k.data, "app\\data\\a.txt")), "three");
  EXPECT_TRUE(k.productStarted());
}

// Reading key files is OpenSSL's work, which only the tool's Linux build has.
TEST(SignedRelease, TheWindowsPublisherRefusesToSignAndWritesNothing) {
  LauncherCase c{"signed-publish"};
  const std::string product = joinPath(c.root(), "product"), site = joinPath(c.root(), "site");
  put(joinPath(product, kProductProgram), "MZ product");
  publish::Options o;
  o.product = std::filesystem::path(utf16(product).value());
  o.out = std::filesystem::path(utf16(site).value());
  o.version = "1";
  o.signKeys = {
      std::filesystem::path(utf16(std::string(LUMO_TEST_KEYS) + "\\release-1.key").value())};
  std::ostringstream warnings;
  const Status s = publish::publishTree(o, warnings);
  ASSERT_TRUE(s.failed());
  EXPECT_THAT(s.error().message(), HasSubstr("выпуски не подписывает"));
  EXPECT_FALSE(fileExists(site));
}

// A copy of the keyed launcher run from a Downloads folder: it installs itself
// and then asks for the published build.
struct KeyedSelfUpdate {
  // Declared first because the paths below are built from its folders.
  LauncherCase c{"signed-self"};
  std::string setup = joinPath(joinPath(c.root(), "Downloads"), kSetupName);
  std::string installed = joinPath(c.machineDataDir(), kInstalledName);
  std::string keyed = readText(keyedLauncher());

  KeyedSelfUpdate() { put(setup, keyed); }
  RunResult run(const std::string& relay) {
    RunOptions o;
    o.exe = setup;
    o.env[kRelayVariable] = relay;
    o.env["LUMO_PRODUCT_RECORD"] = joinPath(c.root(), "record.json");
    return c.run(o);
  }
  std::vector<std::string> selfLines() const {
    std::vector<std::string> out;
    for (const auto& l : logMessages(c.machineDataDir()))
      if (l.rfind("себя обновить", 0) == 0 || l.rfind("загрузчик обновлён", 0) == 0 ||
          l.rfind("подпись документа версии", 0) == 0 || l.rfind("документ версии", 0) == 0)
        out.push_back(l);
    return out;
  }
};

TEST(SignedRelease, TheLauncherBuildIsSwappedOnlyOnASignedDocumentForABuildWithTheKeys) {
  const std::string keyed = readText(keyedLauncher());
  // A different build of the keyed launcher: trailing bytes change its digest.
  const std::string keyedBuild = keyed + std::string(4096, 'x');
  const std::string plainBuild = readText(launcherExe());
  const std::string twoLanguageBuild = readText(twoLanguageLauncher());
  const struct {
    const char* name;
    const std::string& build;
    // The version document's signature file from the document's bytes; empty
    // text: none is served.
    std::function<std::string(const std::string&)> versionSig;
    const char* line;
    bool fetched;  // the build was downloaded
    bool swapped;
    // The version document served in place of the published one, from its
    // bytes; none: as published.
    std::function<std::string(const std::string&)> rewrite = {};
  } cases[] = {
      {"a signed document naming a build with the keys", keyedBuild,
       [](const std::string& doc) { return signatureFile(doc, {&kReleaseKey2}); },
       "загрузчик обновлён, новая версия заработает со следующего запуска", true, true},
      {"no signature file", keyedBuild, [](const std::string&) { return std::string(); },
       "подпись документа версии не подтверждена: version.sig: сервер ответил 404 Not Found", false,
       false},
      {"the manifest's signature", keyedBuild,
       [](const std::string&) { return signatureFile(R"({"version":"7"})", {&kReleaseKey1}); },
       "подпись документа версии не подтверждена: version.sig: ни одна подпись не подтверждается ключами "
       "этого загрузчика",
       false, false},
      {"a signed document naming a build without keys", plainBuild,
       [](const std::string& doc) { return signatureFile(doc, {&kReleaseKey1}); },
       "себя обновить не вышло: в новой сборке нет ни одного из ключей подписи этого загрузчика",
       true, false},
      // Its first language entry holds the test keys, the one Wine loads the
      // outsider's.
      {"a signed document naming a build whose keys resource has two languages", twoLanguageBuild,
       [](const std::string& doc) { return signatureFile(doc, {&kReleaseKey1}); },
       "себя обновить не вышло: новая сборка: ключи подписи записаны на 2 языках, а должны быть "
       "на одном",
       true, false},
      // Refused before the build is fetched; the update of the files goes on.
      {"a signed document typed as the manifest", keyedBuild,
       [](const std::string& doc) { return signatureFile(doc, {&kReleaseKey1}); },
       "документ версии отклонён: документ подписан как manifest, а нужен version", false, false,
       [](const std::string& doc) {
         std::string retyped = doc;
         const std::string typed = R"("type":"version")";
         retyped.replace(retyped.find(typed), typed.size(), R"("type":"manifest")");
         return retyped;
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    KeyedSelfUpdate u;
    PublishedServer pub(joinPath(u.c.root(), "server"), k.build);
    const std::string get = joinPath(u.c.root(), "server\\www\\get");
    put(joinPath(get, "manifest.json.sig"),
        signatureFile(readText(joinPath(get, "manifest.json")), {&kReleaseKey1}));
    if (k.rewrite) put(joinPath(get, "version"), k.rewrite(readText(joinPath(get, "version"))));
    const std::string sig = k.versionSig(readText(joinPath(get, "version")));
    if (!sig.empty()) put(joinPath(get, "version.sig"), sig);
    RunResult r = u.run(pub.server().base());
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_THAT(r.boxes, IsEmpty());
    EXPECT_THAT(u.selfLines(), ::testing::ElementsAre(k.line));
    EXPECT_TRUE(readText(u.installed) == (k.swapped ? k.build : u.keyed));
    EXPECT_FALSE(fileExists(DataFolder(u.c.machineDataDir()).newLauncher()));
    // The build is fetched only once the document has verified.
    EXPECT_EQ(pub.asked(std::string("/get/") + kSetupName), k.fetched);
    EXPECT_THAT(logMessages(u.c.machineDataDir()), Contains("обновление завершено, версия 7"));
  }
}

}  // namespace
}  // namespace lumo::e2e
