/*
 * Checks the publish stamp from both ends: written by the encoders, then read back beside a
 * document's own keys and judged against stored sequences and a clock. The cases are mostly tables
 * walked in a loop, with the input printed or traced so a failure names its row. Documents and
 * state texts are built in memory and the time is a constant, so results depend on neither files
 * nor the machine's clock.
 */
#include "release/document_stamp.h"

#include <gtest/gtest.h>

#include "release/manifest_encode.h"
#include "release/manifest_parse.h"
#include "release/version_doc.h"

namespace lumo {
namespace {

constexpr std::int64_t kNow = 1'750'000'000;  // 2025-06-15T15:06:40Z
// Thirty of these make 2,592,000 seconds, the same as kSequenceLeadLimit, so the clock rows below
// sit exactly on the limit and one second past it.
constexpr std::int64_t kDay = 24 * 60 * 60;

// An empty `{}` for the sequence means no number at all, which acceptStamp treats differently from
// 0. A missing type is given as "", the form the reader leaves it in.
DocumentStamp stamped(const char* type, std::optional<std::int64_t> sequence,
                      std::optional<std::int64_t> expires = std::nullopt) {
  return DocumentStamp{type, sequence, expires};
}

TEST(DocumentStamp, EveryDocumentIsHeldToItsStamp) {
  const AcceptedSequences none{};
  const AcceptedSequences at100{.manifest = 100, .version = 100};
  // Here the version document has no number of its own, so its rows are decided by the manifest's
  // 100: 100 passes, 99 is refused. The rule does not run the other way: with 50 and 100 stored, a
  // manifest numbered 99 is accepted and gives {99, 100}.
  const AcceptedSequences manifestOnly{.manifest = 100, .version = std::nullopt};
  const DocumentType M = DocumentType::manifest, V = DocumentType::version;
  // clang-format off
  const struct {
    const char* name;
    DocumentStamp stamp;
    DocumentType wanted;
    AcceptedSequences before;
    const char* refusal;  // nullptr: accepted
    // Compared only for accepted rows; in a refused row the `{}` is a filler, not an expected
    // state.
    AcceptedSequences after;
  } cases[] = {
      {"the first sequenced document", stamped("manifest", 100), M, none, nullptr, {100, {}}},
      {"higher", stamped("manifest", 101), M, at100, nullptr, {101, 100}},
      {"equal: the same release fetched again", stamped("manifest", 100), M, at100, nullptr, at100},
      {"lower", stamped("manifest", 99), M, at100, "номер выпуска 99 ниже уже принятого 100", {}},
      {"missing before any sequenced one", stamped("manifest", {}), M, none, nullptr, none},
      {"missing after a sequenced one", stamped("manifest", {}), M, at100,
       "у документа нет номера выпуска, а принят уже 100", {}},
      {"missing after a sequenced one of the other type", stamped("version", {}), V, manifestOnly,
       "у документа нет номера выпуска, а принят уже 100", {}},
      {"thirty days ahead of the clock", stamped("manifest", kNow + 30 * kDay), M, none, nullptr,
       {kNow + 30 * kDay, {}}},
      {"further ahead of the clock", stamped("manifest", kNow + 30 * kDay + 1), M, none,
       "номер выпуска 1752592001 опережает часы машины больше чем на 30 дней", {}},
      {"wrong type", stamped("version", 100), M, none, "документ подписан как version, а нужен manifest", {}},
      {"the other wrong type", stamped("manifest", 100), V, none, "документ подписан как manifest, а нужен version", {}},
      {"missing type", stamped("", 100), M, none, "документ подписан как (без типа), а нужен manifest", {}},
      {"a type in other letters", stamped("Manifest", 100), M, none, "документ подписан как Manifest, а нужен manifest", {}},
      {"expired", stamped("manifest", 101, kNow - 1), M, at100,
       "срок действия документа истёк 2025-06-15T15:06:39Z", {}},
      {"expiring this very second", stamped("manifest", 101, kNow), M, at100,
       "срок действия документа истёк 2025-06-15T15:06:40Z", {}},
      {"not yet expired", stamped("manifest", 101, kNow + 1), M, at100, nullptr, {101, 100}},
      {"a version document at the manifest's number", stamped("version", 100), V, manifestOnly, nullptr, at100},
      {"a version document below the manifest's number", stamped("version", 99), V, manifestOnly,
       "номер выпуска 99 ниже уже принятого 100", {}},
      {"a version document below its own", stamped("version", 99), V, {.manifest = 50, .version = 100},
       "номер выпуска 99 ниже уже принятого 100", {}},
      {"a manifest below the version document's number", stamped("manifest", 99), M,
       {.manifest = 50, .version = 100}, nullptr, {99, 100}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<AcceptedSequences> r = acceptStamp(c.stamp, c.wanted, c.before, kNow);
    // A failed ASSERT leaves the whole test, so the rows after it do not run, while a failed
    // EXPECT lets the loop go on.
    if (c.refusal) {
      ASSERT_FALSE(r.ok());
      // The whole text is compared, so a row also proves which rule refused it and which numbers
      // were put in the message.
      EXPECT_EQ(r.error().message(), c.refusal);
    } else {
      ASSERT_TRUE(r.ok()) << r.error().message();
      // Both numbers are compared, so a row also shows that accepting one type leaves the other's
      // alone: a manifest at 101 over {100, 100} gives {101, 100}.
      EXPECT_EQ(*r, c.after);
    }
  }
}

TEST(DocumentStamp, TimesInTheirOneForm) {
  // An empty optional never equals 0, so a failed parse cannot pass for the epoch.
  EXPECT_EQ(parseUtcTime("1970-01-01T00:00:00Z"), 0);
  EXPECT_EQ(parseUtcTime("2025-06-15T15:06:40Z"), kNow);
  EXPECT_EQ(parseUtcTime("2024-02-29T23:59:59Z"), 1709251199);
  EXPECT_EQ(formatUtcTime(kNow), "2025-06-15T15:06:40Z");
  EXPECT_EQ(formatUtcTime(1709251199), "2024-02-29T23:59:59Z");
  // Mostly near misses of the one form, each wrong in one place. "4OZ" ends in a letter O instead
  // of a zero, so the text has the right length and only a digit check can refuse it; 2025-02-29
  // has the right shape but is no leap day.
  for (const char* bad : {"", "2025-06-15T15:06:40", "2025-06-15 15:06:40Z", "2025-06-15T15:06:40z",
                          "2025-06-15T15:06:40+00:00", "2025-6-15T15:06:40Z",
                          "2025-02-29T00:00:00Z", "2025-13-01T00:00:00Z", "2025-00-01T00:00:00Z",
                          "2025-06-00T00:00:00Z", "2025-06-15T24:00:00Z", "2025-06-15T15:60:00Z",
                          "2025-06-15T15:06:60Z", "2025-06-15T15:06:4OZ", " 2025-06-15T15:06:40Z"})
    EXPECT_FALSE(parseUtcTime(bad)) << bad;
}

TEST(DocumentStamp, ReadBesideTheDocumentsOwnKeys) {
  // Key names match in any letter case, unlike the type's value, which acceptStamp compares
  // exactly. A negative sequence is read as written, and text after the closing brace does not
  // matter here.
  const struct {
    const char* json;
    DocumentStamp stamp;
  } cases[] = {
      {R"({"type":"manifest","sequence":17,"expires":"2025-06-15T15:06:40Z","files":[]})",
       stamped("manifest", 17, kNow)},
      {R"({"builds":{},"TYPE":"version","Sequence":-3})", stamped("version", -3)},
      {R"({"type":null,"sequence":null,"expires":null})", stamped("", {})},
      {R"({"type":"x","Type":"y","type":"manifest"})", stamped("manifest", {})},
      {"{}", stamped("", {})},
      {R"({"sequence":5} trailing)", stamped("", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Result<DocumentStamp> s = readDocumentStamp(c.json);
    ASSERT_TRUE(s.ok()) << s.error().message();
    // Compared field by field because DocumentStamp defines no equality.
    EXPECT_EQ(s->type, c.stamp.type);
    EXPECT_EQ(s->sequence, c.stamp.sequence);
    EXPECT_EQ(s->expires, c.stamp.expires);
  }
  // The number must be written as a plain integer: 1e3 is refused although its value is whole, and
  // the twenty-digit one is past the int64 maximum of 9223372036854775807.
  for (const char* bad :
       {"", "null", "[]", R"({"type":5})", R"({"sequence":"17"})", R"({"sequence":1.5})",
        R"({"sequence":1e3})", R"({"sequence":99999999999999999999})", R"({"expires":17})",
        R"({"expires":"2025-06-15"})", R"({"type":"manifest")"})
    EXPECT_FALSE(readDocumentStamp(bad).ok()) << bad;
}

TEST(DocumentStamp, AManifestReadsTheSameWithOrWithoutItsStamp) {
  const manifest m{"2.4", "bin/app.exe", {{"a.txt", 3, "abc"}, {"bin/app.exe", 6, "def"}}};
  const std::string served = encodePublishedManifest(m, stamped("manifest", 17, kNow));
  // Finding the text at position 0 makes it a prefix check: the stamp's members must come before
  // the manifest's own.
  EXPECT_EQ(served.find("{\n  \"type\": \"manifest\",\n  \"sequence\": 17,\n  \"expires\": "
                        "\"2025-06-15T15:06:40Z\",\n  \"version\": \"2.4\""),
            0u)
      << served;
  // A launcher without keys passes over the stamp; one with keys reads both.
  Result<manifest> plain = parseManifestReply(served);
  ASSERT_TRUE(plain.ok()) << plain.error().message();
  // manifest has no equality of its own, so the two are compared by their encoded text, which
  // holds the version, the entry and every file.
  EXPECT_EQ(encodeManifest(*plain), encodeManifest(m)) << "the local copy gains nothing";
  JsonCursor in(served);
  DocumentStamp stamp;
  Result<manifest> keyed = parseManifestReply(in, &stamp);
  ASSERT_TRUE(keyed.ok()) << keyed.error().message();
  EXPECT_EQ(encodeManifest(*keyed), encodeManifest(m));
  EXPECT_EQ(stamp.type, "manifest");
  EXPECT_EQ(stamp.sequence, 17);
  EXPECT_EQ(stamp.expires, kNow);

  // A stamp of the wrong form fails only the reader that reads it.
  const std::string odd = R"({"sequence":"soon","files":[{"path":"a","size":1,"sha256":"x"}]})";
  EXPECT_TRUE(parseManifestReply(odd).ok());
  JsonCursor oddIn(odd);
  EXPECT_FALSE(parseManifestReply(oddIn, &stamp).ok());

  const std::string version = encodeVersionDocument({"abc", 5}, stamped("version", 17));
  EXPECT_EQ(
      version,
      R"({"type":"version","sequence":17,"builds":{"morviklumo-setup.exe":{"sha256":"abc","size":5}}})");
  // The two readers share one text: this one gets its build past the stamp's keys, and
  // readDocumentStamp gets the stamp past `builds`.
  EXPECT_EQ(parseVersionDocument(version)->sha256, "abc");
  EXPECT_EQ(parseVersionDocument(version)->size, 5);
  EXPECT_EQ(readDocumentStamp(version)->sequence, 17);
}

// The state with nothing accepted must survive the round trip as an object without keys, while an
// empty text must fail; that difference tells a fresh state from a damaged file.
TEST(DocumentStamp, TheStateFileReadsBackOrFails) {
  for (const AcceptedSequences& a :
       {AcceptedSequences{}, AcceptedSequences{.manifest = 5, .version = std::nullopt},
        AcceptedSequences{.manifest = 1750000000, .version = 1749999999}}) {
    const std::string text = encodeAcceptedSequences(a);
    Result<AcceptedSequences> back = parseAcceptedSequences(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error().message();
    EXPECT_EQ(*back, a) << text;
  }
  EXPECT_EQ(encodeAcceptedSequences({.manifest = 5, .version = 6}),
            R"({"manifest":5,"version":6})");
  // A null number counts as none and an unknown key is skipped, but a second value after the
  // object, as in the list below, is an error.
  EXPECT_EQ(*parseAcceptedSequences(" {\"manifest\":null,\"other\":[1]}\r\n"), AcceptedSequences{});
  // An unreadable state file is never "nothing accepted yet".
  for (const char* bad :
       {"", "   ", "null", "[]", "0", R"({"manifest":"5"})", R"({"manifest":5.5})",
        R"({"manifest":5} {})", R"({"manifest":5)", "\xEF\xBB\xBF{}", R"({"manifest":5,})"})
    EXPECT_FALSE(parseAcceptedSequences(bad).ok()) << bad;
}

}  // namespace
}  // namespace lumo
