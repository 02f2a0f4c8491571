/*
 * Runs signed-document stamps through acceptSignedDocumentAt against a state file in a temporary
 * folder and checks both the answer and the file's exact text. One test walks a single folder
 * through a growing history, so each step depends on the sequences the steps before it left. The
 * other starts every case in a folder of its own and plants something unusable where the state
 * file belongs.
 */
#include "update/accepted_sequences.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/fs.h"
#include "base/paths.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace lumo {
namespace {

// A fixed time keeps the outcome independent of the machine's clock.
constexpr std::int64_t kNow = 1'750'000'000;

DocumentStamp manifestAt(std::int64_t sequence) { return {"manifest", sequence, std::nullopt}; }

// A new one starts with no state file. dir is declared before path because path is built from it.
struct StateFolder {
  TempDir dir{"lumo-accepted"};
  std::string path = joinPath(dir.path(), kAcceptedSequencesName);
  std::string text() const {
    auto t = readFile(path);
    // The placeholder is no JSON text, so a missing file shows up plainly in a failed comparison.
    return t.ok() ? *t : "(none)";
  }
  Status accept(const DocumentStamp& stamp, DocumentType type = DocumentType::manifest) const {
    return acceptSignedDocumentAt(DataFolder(dir.path()), stamp, type, kNow);
  }
};

TEST(AcceptedSequences, TheHighestAcceptedIsKeptAndHoldsOffOlderDocuments) {
  StateFolder s;
  ASSERT_TRUE(s.accept({"manifest", std::nullopt, std::nullopt}).ok());
  EXPECT_FALSE(pathExists(s.path)) << "nothing to keep before a sequenced document";

  ASSERT_TRUE(s.accept(manifestAt(100)).ok());
  EXPECT_EQ(s.text(), R"({"manifest":100})");
  ASSERT_TRUE(s.accept({"version", 100, std::nullopt}, DocumentType::version).ok());
  EXPECT_EQ(s.text(), R"({"manifest":100,"version":100})");

  const Status older = s.accept(manifestAt(99));
  ASSERT_TRUE(older.failed());
  EXPECT_EQ(older.error().message(), "номер выпуска 99 ниже уже принятого 100");
  // The same stamp passed at the start, when nothing was stored; with 100 accepted, a missing
  // number is refused just as a lower one is.
  const Status none = s.accept({"manifest", std::nullopt, std::nullopt});
  ASSERT_TRUE(none.failed());
  EXPECT_EQ(none.error().message(), "у документа нет номера выпуска, а принят уже 100");
  EXPECT_EQ(s.text(), R"({"manifest":100,"version":100})") << "a refusal changes nothing";

  // An equal sequence is accepted again, so only a strictly lower one is refused; 250 then raises
  // the manifest entry and leaves the version entry at 100.
  ASSERT_TRUE(s.accept(manifestAt(100)).ok());
  ASSERT_TRUE(s.accept(manifestAt(250)).ok());
  EXPECT_EQ(s.text(), R"({"manifest":250,"version":100})");
  // Nothing beside the state file: the temporary name never outlives the write.
  EXPECT_EQ(testing::entryCount(s.dir.path()), 1);
}

TEST(AcceptedSequences, AStateFileThatCannotBeReadFailsRatherThanCountingAsNone) {
  const struct {
    const char* name;
    std::function<void(const std::string& path)> arrange;
    const char* cause;
  } cases[] = {
      {"damaged", [](const std::string& p) { (void)writeFile(p, R"({"manifest":1)"); },
       "неверный JSON"},
      {"empty", [](const std::string& p) { (void)writeFile(p, ""); }, "неверный JSON"},
      {"null", [](const std::string& p) { (void)writeFile(p, "null"); }, "ожидалось значение"},
      {"a folder", [](const std::string& p) { (void)makeDirs(p); }, "это папка"},
      {"far too long", [](const std::string& p) { (void)writeFile(p, std::string(5000, ' ')); },
       "длиннее 4 КиБ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateFolder s;
    c.arrange(s.path);
    // The first test shows that 100 is accepted where no state file exists, so a failure here can
    // only come from what arrange put at the path.
    const Status r = s.accept(manifestAt(100));
    ASSERT_TRUE(r.failed());
    // rfind with position 0 matches at the very start only, so this tests for a prefix; the cause
    // is then looked for anywhere in the message.
    EXPECT_EQ(r.error().message().rfind("файл принятых выпусков sequence.json не прочитан: ", 0),
              0u)
        << r.error().message();
    EXPECT_NE(r.error().message().find(c.cause), std::string::npos) << r.error().message();
  }
}

}  // namespace
}  // namespace lumo
