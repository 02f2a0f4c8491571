/*
 * Runs the publisher against real folders in a temporary directory and checks the tree it leaves,
 * its exit codes and its messages. A test fills a product folder, publishes it through the command
 * line, or through publishTree where the clock or a progress callback must be controlled, and
 * reads the result back from disk. Documents are parsed with the release readers as well as
 * compared as text, so what is written is held against what those readers accept. State passes
 * between steps on disk: a second publish in one test meets the tree the first one left, and
 * several tests are built on that.
 */
#include "publish/publish.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "base/product_names.h"
#include "base/text.h"
#include "release/document_stamp.h"
#include "release/manifest.h"
#include "release/manifest_encode.h"
#include "release/path_rule.h"
#include "release/version_doc.h"
#include "support/manifest_copy.h"
#include "update/kept_paths.h"
#include "update/sha256.h"

namespace lumo::publish {
namespace {

namespace fs = std::filesystem;

// Cut to whole seconds, the unit of a document's sequence, so two calls around a publish bound its
// number with both ends included: on a fast run the three values may be equal.
std::int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Gives each test its own root_ with the product folder and the output folder side by side, since
// the publisher refuses the two lying inside each other. Launcher builds and link targets are put
// directly in root_, outside both.
class Publish : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random number keeps test processes that run at the same time out of each other's
    // folders.
    root_ = fs::temp_directory_path() / ("lumo-publish-" + std::to_string(rd()));
    fs::create_directories(root_);
    product_ = root_ / "product";
    out_ = root_ / "out";
    // The output folder is not created here, so a test's first publish also has to cope with its
    // absence.
    fs::create_directories(product_);
  }
  // remove_all takes out symbolic links without following them, which matters because some tests
  // link to places in root_ or to root_ itself.
  void TearDown() override { fs::remove_all(root_); }

  // Creates missing parents and replaces a file already there. Binary mode keeps sizes equal to
  // the string's length on every platform, and the temporary stream closes at the end of its
  // statement, so the bytes are written before the caller goes on.
  static void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, not as a failure. Comparing with a
  // non-empty text therefore also proves that the file exists, while an empty file needs a
  // separate existence check.
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Every file, link and folder under the tree, "/" separated, folders with a
  // trailing "/".
  std::vector<std::string> tree() const {
    std::vector<std::string> found;
    const fs::path get = out_ / "get";
    // The iterator does not descend into linked folders by default, and it throws when out/get is
    // missing, so a tree must have been published before this is called.
    for (auto it = fs::recursive_directory_iterator(get); it != fs::recursive_directory_iterator();
         ++it) {
      std::string name = it->path().lexically_relative(get).generic_string();
      // is_directory follows links, so without the second test a link to a folder would be listed
      // as a folder.
      if (it->is_directory() && !it->is_symlink()) name += "/";
      found.push_back(name);
    }
    // Directory order is unspecified; sorting makes two listings comparable and puts a folder such
    // as "files/new/" right before what it holds.
    std::sort(found.begin(), found.end());
    return found;
  }
  // Empties the product but leaves the output folder alone, so the next publish is a later release
  // into the same tree.
  void freshProduct() {
    fs::remove_all(product_);
    fs::create_directories(product_);
  }
  // Goes through run, so argument parsing is covered too, and returns its exit code. Product,
  // output and version are already given here; as an option given twice is wrong usage, extra must
  // not repeat them. The text pointers are overwritten, not appended to, and no progress stream is
  // passed.
  int publish(std::vector<std::string> extra, std::string* errText = nullptr,
              std::string* outText = nullptr) {
    std::vector<std::string> args = {"--product",   product_.string(), "--out",
                                     out_.string(), "--version",       "1.2"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::ostringstream out, err;
    const int code = run(args, out, err);
    if (errText) *errText = err.str();
    if (outText) *outText = out.str();
    return code;
  }

  fs::path root_, product_, out_;
};

TEST_F(Publish, BuildsTheTreeTheLauncherReads) {
  const std::string big(300000, 'x');
  put(product_ / "bin" / "app.exe", "MZ app");
  put(product_ / "Z.txt", "zed");
  put(product_ / "a.txt", "");
  put(product_ / "bin" / "data" / "big.bin", big);
  put(product_ / "текст.txt", "привет");
  // The manifest lists files alone, so an empty folder must leave no trace in the tree; this is
  // checked further down.
  fs::create_directories(product_ / "empty");
  put(root_ / "morviklumo.exe", "MZ launcher");

  std::string err, out;
  const std::int64_t before = secondsNow();
  ASSERT_EQ(publish({"--entry", "bin/app.exe", "--launcher", (root_ / "morviklumo.exe").string()},
                    &err, &out),
            0)
      << err;
  const std::int64_t after = secondsNow();
  EXPECT_EQ(err, "");
  EXPECT_NE(out.find("файлов 5 (новых и изменённых 5), удалено прежних 0"), std::string::npos)
      << out;

  // The files stand in byte order of their UTF-8 paths: "Z" (5A) comes before "a" (61), and the
  // Cyrillic name comes last. Sizes count bytes, not letters: the six letters of "привет" take two
  // bytes each, hence 12.
  const manifest expected{"1.2",
                          "bin/app.exe",
                          {{"Z.txt", 3, sha256Hex("zed")},
                           {"a.txt", 0, sha256Hex("")},
                           {"bin/app.exe", 6, sha256Hex("MZ app")},
                           {"bin/data/big.bin", 300000, sha256Hex(big)},
                           {"текст.txt", 12, sha256Hex("привет")}}};
  const fs::path get = out_ / "get";
  // Both documents are stamped alike, numbered by the signing time.
  Result<DocumentStamp> stamp = readDocumentStamp(slurp(get / "manifest.json"));
  // These two must stop the test on failure, because the lines below dereference the stamp and its
  // sequence.
  ASSERT_TRUE(stamp.ok()) << stamp.error().message();
  ASSERT_TRUE(stamp->sequence.has_value());
  EXPECT_GE(*stamp->sequence, before);
  EXPECT_LE(*stamp->sequence, after);
  EXPECT_FALSE(stamp->expires.has_value()) << "no end without --valid-days";
  // The sequence comes from the clock and cannot be known beforehand, so the stamp just read goes
  // into the expected text; the rest must then match byte for byte.
  EXPECT_EQ(slurp(get / "manifest.json"), encodePublishedManifest(expected, *stamp));
  EXPECT_NE(out.find(format("номер выпуска %d, без срока действия", *stamp->sequence)),
            std::string::npos)
      << out;
  Result<manifest> back = testing::parseManifestCopy(slurp(get / "manifest.json"));
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(checkNotEmpty(*back).ok());
  EXPECT_TRUE(checkManifestPaths(*back).ok());

  EXPECT_EQ(slurp(get / "files" / "bin" / "data" / "big.bin"), big);
  EXPECT_EQ(slurp(get / "files" / fs::path(u8"текст.txt")), "привет");
  // Reading a missing file would also give an empty string, so the empty file is checked by its
  // type instead of its content.
  EXPECT_TRUE(fs::is_regular_file(get / "files" / "a.txt"));
  EXPECT_FALSE(fs::exists(get / "files" / "empty"));

  EXPECT_EQ(slurp(get / kSetupName), "MZ launcher");
  // Compared as exact text, which also shows that no expiry field is written without a validity
  // period. The size 11 is the length of "MZ launcher".
  EXPECT_EQ(slurp(get / "version"),
            format(R"({"type":"version","sequence":%d,"builds":{"%s":{"sha256":"%s","size":11}}})",
                   *stamp->sequence, kSetupName, sha256Hex("MZ launcher")));
  EXPECT_EQ(parseVersionDocument(slurp(get / "version"))->sha256, sha256Hex("MZ launcher"));
  EXPECT_EQ(parseVersionDocument(slurp(get / "version"))->size, 11);
  EXPECT_FALSE(fs::exists(get / ".publishing")) << "nothing of the work is left";
}

TEST_F(Publish, WithoutALauncherThereIsNoVersionDocument) {
  put(product_ / "app.exe", "MZ");
  std::string err;
  ASSERT_EQ(publish({"--entry", "app.exe"}, &err), 0) << err;
  EXPECT_TRUE(fs::exists(out_ / "get" / "manifest.json"));
  EXPECT_FALSE(fs::exists(out_ / "get" / "version"));
  EXPECT_FALSE(fs::exists(out_ / "get" / kSetupName));
}

// An entry that matches no published file costs a warning on the error stream, not the exit code.
// The match ignores letter case and a leading "./", so "App.EXE" finds app.exe in silence, while
// "bin/other.exe" is named in the warning.
TEST_F(Publish, AnEntryThatIsNoFileIsOnlyWarnedAbout) {
  put(product_ / "app.exe", "MZ");
  const struct {
    std::vector<std::string> args;
    const char* warning;  // null: none
  } cases[] = {
      {{"--entry", "bin/other.exe"}, "bin/other.exe"},
      {{}, kProductProgram},              // what the launcher starts without an entry
      {{"--entry", "App.EXE"}, nullptr},  // Windows finds it all the same
      {{"--entry", "./app.exe"}, nullptr},
  };
  // The cases share one output folder, so from the second on each publishes over the tree of the
  // one before.
  for (const auto& c : cases) {
    std::string err;
    ASSERT_EQ(publish(c.args, &err), 0);
    if (c.warning) {
      EXPECT_NE(err.find(c.warning), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    EXPECT_TRUE(fs::exists(out_ / "get" / "manifest.json"));
  }
}

// Product folders no Windows client could install, or could not keep apart.
// Each is refused with a message naming what is wrong, and a tree published
// before is left exactly as it was.
TEST_F(Publish, RefusesProductsTheLauncherCouldNotInstall) {
  put(product_ / "app.exe", "MZ first");
  ASSERT_EQ(publish({"--entry", "app.exe"}), 0);
  // A successful publish gives the manifest a new sequence, so finding these same bytes later
  // proves that the refused run did not replace the document.
  const std::string manifestBefore = slurp(out_ / "get" / "manifest.json");
  // Comparing the whole listing also catches work files or folders that a refused run might leave
  // behind.
  const std::vector<std::string> treeBefore = tree();

  const struct {
    const char* why;
    std::vector<std::string> files;  // created under the product folder
    std::vector<std::string> extra;
    // Bytes that cannot be shown are expected in a readable form: a tab as the four characters
    // \x09, and the lone byte E9, which is not valid UTF-8, as the replacement character EF BF BD.
    std::vector<std::string> named;  // texts the message must hold
  } cases[] = {
      {"device name", {"ok.txt", "CON"}, {}, {"CON", "имя устройства"}},
      {"device name with extension", {"sub/nul.txt"}, {}, {"sub/nul.txt"}},
      {"trailing dot", {"ok.txt", "name."}, {}, {"name."}},
      {"trailing dot in a folder", {"dir./a.txt"}, {}, {"dir./a.txt"}},
      {"trailing space", {"name "}, {}, {"name "}},
      {"colon", {"a:b.txt"}, {}, {"a:b.txt"}},
      {"less than", {"a<b.txt"}, {}, {"a<b.txt", "<"}},
      {"greater than", {"dir>/a.txt"}, {}, {"dir>/a.txt"}},
      {"double quote", {"say \"hi\".txt"}, {}, {"say \"hi\".txt"}},
      {"bar", {"a|b"}, {}, {"a|b"}},
      {"question mark", {"what?"}, {}, {"what?"}},
      {"star", {"*.dll"}, {}, {"*.dll"}},
      {"tab", {"a\tb.txt"}, {}, {"a\\x09b.txt", "0x09"}},
      {"control character in a folder", {"d\x01/a.txt"}, {}, {"d\\x01/a.txt"}},
      {"backslash in a name", {"a\\b.txt"}, {}, {"a\\b.txt"}},
      {"not UTF-8", {"ok.txt", "caf\xE9.txt"}, {}, {"caf\xEF\xBF\xBD.txt", "UTF-8"}},
      {"two files in another letter case", {"App.exe", "app.exe"}, {}, {"App.exe", "app.exe"}},
      {"Cyrillic letter case", {"Данные.txt", "данные.txt"}, {}, {"Данные.txt", "данные.txt"}},
      {"folders in another letter case", {"Bin/a.dll", "bin/b.dll"}, {}, {"Bin", "bin"}},
      {"a file and a folder", {"data", "Data/x.txt"}, {}, {"data", "Data"}},
      {"no file at all", {}, {}, {"пустой манифест"}},
      {"entry outside the folder", {"app.exe"}, {"--entry", "../app.exe"}, {"../app.exe"}},
      {"entry with a forbidden character", {"app.exe"}, {"--entry", "app?.exe"}, {"app?.exe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    freshProduct();
    // Creating these names needs a case-sensitive file system that accepts characters Windows
    // forbids; where case is ignored, "App.exe" and "app.exe" would end up as one file and the
    // case would test nothing.
    for (const std::string& f : c.files) put(product_ / f, "x");
    std::string err;
    // The exit code is 1, a refused release, even where the entry option is what is wrong; code 2
    // is kept for wrong usage.
    EXPECT_EQ(publish(c.extra, &err), 1);
    for (const std::string& text : c.named) EXPECT_NE(err.find(text), std::string::npos) << err;
    EXPECT_EQ(slurp(out_ / "get" / "manifest.json"), manifestBefore);
    EXPECT_EQ(tree(), treeBefore);
  }
}

// Two names the launcher's pruning takes for one file would have it delete
// one as a file the release does not list; two it keeps apart are two files.
// The tool refuses exactly the first kind.
TEST_F(Publish, RefusesExactlyTheNamesTheLauncherTakesForOneFile) {
  // Asks the launcher's own code: a list holding a alone is turned into kept paths, and the two
  // names count as one file when b is found among them.
  const auto launcherTakesForOne = [](const std::string& a, const std::string& b) {
    return KeptPaths(FileList{{a, 1, "h"}}).contains(b);
  };
  // Publishes both names as files of one product. A refusal counts as an answer here when it
  // speaks of letter case; a refusal for another reason fails the test, so it cannot pass for
  // agreement with the launcher.
  const auto toolRefuses = [&](const std::string& a, const std::string& b) {
    freshProduct();
    put(product_ / a, "a");
    put(product_ / b, "b");
    std::string err;
    const int code = publish({}, &err);
    EXPECT_TRUE(code == 0 || err.find("различаются только регистром букв") != std::string::npos)
        << err;
    return code != 0;
  };
  const struct {
    const char* a;
    const char* b;
  } tricky[] = {
      {"İ", "i"},             // capital I with dot: lower case is i
      {"ı", "i"},             // dotless i has no lower case of its own
      {"\xE2\x84\xAA", "k"},  // Kelvin sign
      {"\xE2\x84\xAB", "å"},  // Angstrom sign
      {"\xE2\x84\xA6", "ω"},  // Ohm sign
      {"ſ", "s"},             // long s
      {"ẞ", "ß"},             // capital sharp s
      {"µ", "μ"},             // micro sign
      {"ς", "σ"},             // final sigma
      {"Σ", "ς"},
      {"ϐ", "β"},                                // beta symbol
      {"ᲈ", "ꙋ"},                              // unblended uk
      {"ǅ", "ǆ"},                                // a letter with three forms
      {"ᾈ", "ᾀ"},                                // Greek with prosgegrammeni
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, beyond the Basic Multilingual Plane
      {"Ё", "ё"},
      {"ﬀ", "FF"},  // a ligature is no letter pair
  };
  // The pairs carry no expected answer. Tool and launcher must agree whichever way the launcher
  // decides, so the ligature pair is as useful as the plain Cyrillic one.
  for (const auto& t : tricky)
    EXPECT_EQ(toolRefuses(t.a, t.b), launcherTakesForOne(t.a, t.b)) << t.a << " | " << t.b;
  // Every letter of the launcher's table beside its lower-case form.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // A code point that is its own lower-case form has no pair to try. This also passes over
    // separators and control characters, which could not serve as file names.
    if (lowerCase(c) == c) continue;
    std::string upper, lower;
    appendUtf8(upper, c);
    appendUtf8(lower, lowerCase(c));
    // Stops at the first pair the launcher keeps apart, since the tool's refusal is expected on
    // the ground that the launcher sees one file.
    ASSERT_TRUE(launcherTakesForOne(upper, lower)) << upper;
    EXPECT_TRUE(toolRefuses(upper, lower)) << upper << " | " << lower;
  }
}

// Each case must end with exit code 2, a pointer to the help on the error stream and nothing on
// the normal one. run is called directly, because the fixture's publish would add the very options
// some cases leave out.
TEST_F(Publish, WrongUsageIsTold) {
  put(product_ / "app.exe", "MZ");
  const struct {
    const char* why;
    std::vector<std::string> args;
  } cases[] = {
      {"unknown option", {"--product", "p", "--version", "1", "--out", "o", "--bogus", "1"}},
      {"option without value", {"--product", "p", "--version", "1", "--out"}},
      {"option given twice", {"--product", "p", "--version", "1", "--out", "o", "--version", "2"}},
      {"no --version", {"--product", "p", "--out", "o"}},
      {"no --out", {"--product", "p", "--version", "1"}},
      {"no product folder", {"--product", "/nonexistent/p", "--version", "1", "--out", "o"}},
      {"missing launcher", {"--launcher", "/nonexistent/morviklumo.exe"}},
      {"output inside the product", {"--out", "INSIDE"}},
      {"product inside the output", {"--out", "AROUND"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> args = c.args;
    // Cases of exactly two arguments are shorthand, as the fixture's paths are not known in the
    // table. The launcher case gets valid required options put before it, so the missing launcher
    // is its one mistake.
    if (args.size() == 2 && args[0] == "--launcher") {
      args.insert(args.begin(),
                  {"--product", product_.string(), "--version", "1", "--out", out_.string()});
    } else if (args.size() == 2) {
      // INSIDE becomes a folder below the product, and AROUND becomes root_, which contains the
      // product; these are the two ways the folders can nest.
      const std::string out = args[1] == "INSIDE" ? (product_ / "site").string() : root_.string();
      args = {"--product", product_.string(), "--version", "1", "--out", out};
    }
    std::ostringstream out, err;
    EXPECT_EQ(run(args, out, err), 2);
    EXPECT_NE(err.str().find("lumo-publish --help"), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "");
  }
  // The refusal has to come before the output folder is created, or a failed run would leave a new
  // folder inside the product.
  EXPECT_FALSE(fs::exists(product_ / "site"));
}

// Help is a success: exit code 0 and text on the normal stream, although the required options are
// absent.
TEST_F(Publish, HelpExplainsEveryOption) {
  for (const char* flag : {"--help", "-h"}) {
    std::ostringstream out, err;
    EXPECT_EQ(run({flag}, out, err), 0);
    for (const char* option :
         {"--product", "--version", "--out", "--entry", "--launcher", "--help"})
      EXPECT_NE(out.str().find(option), std::string::npos) << option;
    EXPECT_NE(out.str().find("Коды выхода"), std::string::npos);
    EXPECT_EQ(err.str(), "");
  }
}

TEST_F(Publish, OptionsWithAnEqualsSign) {
  put(product_ / "app.exe", "MZ");
  std::ostringstream out, err;
  // The value after the sign must arrive whole, with its space and Cyrillic letters, as the
  // version read back from the manifest shows.
  EXPECT_EQ(run({"--product=" + product_.string(), "--version=2 бета", "--out=" + out_.string(),
                 "--entry=app.exe"},
                out, err),
            0)
      << err.str();
  EXPECT_EQ(testing::parseManifestCopy(slurp(out_ / "get" / "manifest.json"))->version, "2 бета");
}

// A link to a file and a link to a folder are each refused as a release error. The last publish
// succeeds with the same product once both are gone, which shows that the links were the cause.
TEST_F(Publish, RefusesLinksAndSpecialFiles) {
  put(product_ / "app.exe", "MZ");
  put(root_ / "secret", "s");
  fs::create_symlink(root_ / "secret", product_ / "link");
  std::string err;
  EXPECT_EQ(publish({}, &err), 1);
  EXPECT_NE(err.find("link"), std::string::npos) << err;
  // remove deletes the link itself; its target stays.
  fs::remove(product_ / "link");
  // The link points at root_, which contains the product, so following it would lead back into the
  // folder being walked.
  fs::create_directory_symlink(root_, product_ / "dirlink");
  EXPECT_EQ(publish({}, &err), 1);
  fs::remove(product_ / "dirlink");
  EXPECT_EQ(publish({}), 0);
}

TEST_F(Publish, ProgressOnlyWhenAskedFor) {
  // 3 << 20 is 3145728 bytes, shown as 3.0 with 1048576 bytes to the unit. The one byte of
  // small.txt disappears in rounding, so both figures in the expected line read 3.0.
  put(product_ / "big.bin", std::string(3 << 20, 'b'));
  put(product_ / "small.txt", "s");
  const std::vector<std::string> args = {"--product",   product_.string(), "--out",
                                         out_.string(), "--version",       "1"};
  std::ostringstream out, err, progress;
  ASSERT_EQ(run(args, out, err, &progress), 0);
  EXPECT_NE(progress.str().find("публикация: 3.0 из 3.0 МБ (100%)"), std::string::npos)
      << progress.str();
  EXPECT_EQ(progress.str().back(), '\r') << "the line is cleared for what follows";
  EXPECT_EQ(err.str().find("публикация"), std::string::npos) << "not on the other streams";
  EXPECT_EQ(out.str().find("публикация:"), std::string::npos);
}

// A second release into the same tree: what it changes or adds is written,
// what it keeps is not touched, and what it drops is gone afterwards, with
// everything else an earlier run or a person left under get/.
TEST_F(Publish, PublishingTwiceLeavesExactlyTheSecondRelease) {
  put(product_ / "app.exe", "MZ one");
  put(product_ / "same.dat", std::string(400000, 's'));
  put(product_ / "old" / "gone.txt", "dropped");
  put(product_ / "turns" / "file.txt", "a folder that becomes a file");
  put(product_ / "was-file", "a file that becomes a folder");
  put(root_ / "morviklumo.exe", "MZ launcher");
  ASSERT_EQ(publish({"--entry", "app.exe", "--launcher", (root_ / "morviklumo.exe").string()}), 0);
  const fs::path get = out_ / "get";
  const std::string firstManifest = slurp(get / "manifest.json");
  // Taken from the published copy, not from the product, so that a later rewrite of that copy
  // would show even if its bytes were the same.
  const auto sameTime = fs::last_write_time(get / "files" / "same.dat");
  put(get / "files" / "stray.bin", "left by hand");
  // Leftovers of a broken-off run must neither stop the next publish nor survive it.
  put(get / ".publishing" / "7", "left by an interrupted run");
  put(root_ / "outside.txt", "must survive");
  fs::create_symlink(root_ / "outside.txt", get / "files" / "link.txt");

  freshProduct();
  // "MZ two" is as long as "MZ one", so the change cannot be found by comparing sizes.
  put(product_ / "app.exe", "MZ two");
  // The same bytes in a newly written file: the tool has to see from the content, not from the
  // product file's time, that nothing changed.
  put(product_ / "same.dat", std::string(400000, 's'));
  put(product_ / "new" / "added.txt", "added");
  put(product_ / "turns", "now a file");
  put(product_ / "was-file" / "inside.txt", "now a folder");
  // While the second release's bytes are read, clients still get the first
  // manifest and every file it lists.
  bool checked = false;
  // publishTree is called directly because run takes a stream for progress, not a callback. The
  // empty launcher path makes this release drop the version document and the setup file of the
  // first. The callback may run many times, so a flag limits the checks to its first call.
  Options o{product_, out_, {}, "2", "app.exe", [&](std::int64_t, std::int64_t) {
              if (checked) return;
              checked = true;
              EXPECT_EQ(slurp(get / "manifest.json"), firstManifest);
              EXPECT_EQ(slurp(get / "files" / "old" / "gone.txt"), "dropped");
            }};
  std::ostringstream warnings;
  Outcome done;
  Status s = publishTree(o, warnings, &done);
  ASSERT_TRUE(s.ok()) << s.error().message();
  // Without this the checks inside the callback could be skipped unnoticed.
  EXPECT_TRUE(checked);

  // The full listing proves absences too: the folder old/, the link, the stray file and the work
  // folder must be gone, and turns and was-file must have changed kind.
  EXPECT_EQ(tree(),
            (std::vector<std::string>{
                "files/", "files/app.exe", "files/new/", "files/new/added.txt", "files/same.dat",
                "files/turns", "files/was-file/", "files/was-file/inside.txt", "manifest.json"}));
  Result<manifest> m = testing::parseManifestCopy(slurp(get / "manifest.json"));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->version, "2");
  ASSERT_EQ(m->files.size(), 5u);
  for (const file& f : m->files)
    EXPECT_EQ(sha256Hex(slurp(get / "files" / f.path)), f.sha256) << f.path;
  EXPECT_EQ(slurp(get / "files" / "app.exe"), "MZ two");
  EXPECT_EQ(fs::last_write_time(get / "files" / "same.dat"), sameTime)
      << "an unchanged file is not rewritten";
  EXPECT_EQ(slurp(root_ / "outside.txt"), "must survive") << "a link is removed, not followed";
  EXPECT_EQ(done.files, 5u);
  // The four are app.exe, new/added.txt, turns and was-file/inside.txt; same.dat is in the release
  // but was not written.
  EXPECT_EQ(done.written, 4u);
  // The file left in the work folder is not counted, nor is the old app.exe, which was replaced
  // and not removed.
  EXPECT_EQ(done.removed,
            7u);  // gone.txt, file.txt, stray.bin, link.txt, version, setup, the old was-file
}

// Removing f.txt empties deep/a, and removing that empties deep, so the clean-up has to climb more
// than one level.
TEST_F(Publish, AReleaseThatDropsANestedFolderLeavesNoEmptyParent) {
  put(product_ / "app.exe", "MZ one");
  put(product_ / "deep" / "a" / "f.txt", "two levels down");
  ASSERT_EQ(publish({}), 0);
  freshProduct();
  put(product_ / "app.exe", "MZ two");
  std::string err;
  ASSERT_EQ(publish({}, &err), 0) << err;
  EXPECT_EQ(tree(), (std::vector<std::string>{"files/", "files/app.exe", "manifest.json"}));
}

// Three states of out/get are tried: a folder with foreign content and no manifest, a plain file,
// and an empty folder. The first two are refused with their content at stake; the empty one has
// nothing to lose and is accepted.
TEST_F(Publish, AFolderThatIsNoTreeIsNeverEmptied) {
  put(product_ / "app.exe", "MZ");
  put(out_ / "get" / "precious.doc", "someone's work");
  std::string err;
  EXPECT_EQ(publish({}, &err), 1);
  EXPECT_NE(err.find("manifest.json"), std::string::npos) << err;
  EXPECT_EQ(slurp(out_ / "get" / "precious.doc"), "someone's work");

  fs::remove_all(out_);
  put(out_ / "get", "a file");
  EXPECT_EQ(publish({}, &err), 1);

  fs::remove_all(out_);
  // The page lies beside get, not in it, so it must neither block the publish nor be removed by
  // it.
  fs::create_directories(out_ / "get");
  put(out_ / "index.html", "the site's own page");
  EXPECT_EQ(publish({}, &err), 0) << err;
  EXPECT_EQ(slurp(out_ / "index.html"), "the site's own page") << "only get/ belongs to the tool";
}

// Each publish is numbered above the tree's last and at least at its signing
// time, so neither a clock set back, nor a tree made afresh, nor a publish in
// the same second goes backwards; the manifest and the version document of
// one publish carry one number.
TEST_F(Publish, EveryPublishIsNumberedAboveTheLast) {
  put(product_ / "app.exe", "MZ");
  put(root_ / "morviklumo.exe", "MZ launcher");
  constexpr std::int64_t t = 1'800'000'000;
  // The expected sequence is the larger of the last one plus one and the given time. With the
  // clock set back, the last is t + 1 and the time t - 5000, so the number is t + 2; the expiry
  // still counts its two days from the given time, not from the sequence.
  const struct {
    const char* name;
    std::int64_t at;
    int validDays;
    bool freshTree;
    std::int64_t sequence;
    std::optional<std::int64_t> expires;
  } steps[] = {
      {"the first publish", t, 0, false, t, std::nullopt},
      {"again in the same second", t, 0, false, t + 1, std::nullopt},
      {"with the clock set back", t - 5000, 2, false, t + 2, t - 5000 + 2 * 86400},
      {"a day later", t + 86400, 0, false, t + 86400, std::nullopt},
      {"into a tree made afresh", t + 86400 + 10, 0, true, t + 86400 + 10, std::nullopt},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // With the tree its last sequence is gone too, so the given time alone has to carry the number
    // above the earlier ones.
    if (step.freshTree) fs::remove_all(out_);
    Options o{.product = product_,
              .out = out_,
              .launcher = root_ / "morviklumo.exe",
              .version = "1",
              .entry = "app.exe",
              .progress = {},
              .validDays = step.validDays,
              .publishedAt = step.at};
    std::ostringstream warnings;
    Outcome done;
    Status s = publishTree(o, warnings, &done);
    ASSERT_TRUE(s.ok()) << s.error().message();
    // Both documents are read in each step, as a launcher build is given throughout; they differ
    // in type and must agree in sequence and expiry.
    for (const char* document : {"manifest.json", "version"}) {
      Result<DocumentStamp> stamp = readDocumentStamp(slurp(out_ / "get" / document));
      ASSERT_TRUE(stamp.ok()) << document << ": " << stamp.error().message();
      EXPECT_EQ(stamp->type, std::string(document) == "version" ? "version" : "manifest");
      EXPECT_EQ(stamp->sequence, step.sequence) << document;
      EXPECT_EQ(stamp->expires, step.expires) << document;
    }
    EXPECT_EQ(done.stamp.sequence, step.sequence);
  }
  // The last step's t + 86400 + 10 written out: a plain number in the text, without quotes or
  // digit grouping.
  EXPECT_NE(slurp(out_ / "get" / "manifest.json").find("\"sequence\": 1800086410,"),
            std::string::npos);
}

TEST_F(Publish, ValidDaysAreAWholeNumberOfDays) {
  put(product_ / "app.exe", "MZ");
  std::string err, out;
  ASSERT_EQ(publish({"--valid-days", "30"}, &err, &out), 0) << err;
  Result<DocumentStamp> stamp = readDocumentStamp(slurp(out_ / "get" / "manifest.json"));
  ASSERT_TRUE(stamp.ok() && stamp->expires && stamp->sequence);
  // Expiry counts from the publish time, and here the sequence equals that time because the tree
  // is new. Over an existing tree the sequence may run ahead of the clock, and the difference
  // would then be smaller.
  EXPECT_EQ(*stamp->expires - *stamp->sequence, 30 * 86400);
  const std::string written = formatUtcTime(*stamp->expires);
  EXPECT_NE(slurp(out_ / "get" / "manifest.json").find("\"expires\": \"" + written + "\""),
            std::string::npos);
  EXPECT_NE(out.find("действует до " + written), std::string::npos) << out;
  // 0 and 36501 lie just outside the allowed range, "1.5" starts with a valid number but is not
  // whole, and the eleven nines do not fit a 32-bit integer. An explicit 0 is refused although
  // validDays uses 0 for no expiry: on the command line that is said by leaving the option out.
  for (const char* bad : {"0", "-1", "x", "1.5", "36501", "", "99999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(publish({"--valid-days", bad}, &err), 2);
    EXPECT_NE(err.find("--valid-days: нужно целое число дней от 1 до 36500"), std::string::npos)
        << err;
  }
}

}  // namespace
}  // namespace lumo::publish
