#include "release/manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "release/document_stamp.h"
#include "release/manifest_encode.h"
#include "release/manifest_parse.h"
#include "release/path_rule.h"
#include "release/version_doc.h"
#include "support/manifest_copy.h"

namespace lumo {
namespace {

using testing::parseManifestCopy;

// Sixty-four lower-case hex digits; the FileList test derives near misses from it by changing
// case, length or the last digit.
constexpr const char* kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// A document as it arrives: piece bytes per read; with failAt, the reads stop
// at that offset and the next one fails.
ByteSource arriving(std::string bytes, std::size_t piece, std::size_t failAt = std::string::npos) {
  // The source owns its bytes and its offset, so it outlives the caller's string, and the lambda
  // is mutable because each read moves the offset.
  return [bytes = std::move(bytes), piece, failAt, at = std::size_t{0}](
             char* buf, std::size_t n) mutable -> Result<std::size_t> {
    // With the default failAt this cannot hold, since the offset stops at the size; reads at the
    // end then return 0.
    if (at >= failAt) return Error("соединение разорвано");
    // The tightest of four limits wins: the caller's buffer, the piece, the bytes left and the
    // distance to the break. With 20 bytes, piece 5 and failAt 12, the reads give 5, 5 and 2
    // bytes, and the next one fails.
    const std::size_t take = std::min({n, piece, bytes.size() - at, failAt - at});
    bytes.copy(buf, take, at);
    at += take;
    return take;
  };
}

// The verdict of a reader as one line: the error, or what was read.
std::string verdict(const Result<manifest>& m) {
  // Errors are compared by their whole message, so a position quoted in one has to match as well.
  if (!m.ok()) return "error: " + m.error().message();
  std::string out = m->version + "|" + m->entry;
  for (const file& f : m->files) out += format("|%s,%d,%s", f.path, f.size, f.sha256);
  return out;
}

// Read as it arrives, in any pieces, a reply gives exactly what it gives read
// whole, error positions included.
void expectSameReplyArriving(const std::string& bytes, std::size_t piece) {
  JsonCursor in(arriving(bytes, piece));
  const Result<manifest> streamed = parseManifestReply(in);
  EXPECT_EQ(verdict(streamed), verdict(parseManifestReply(bytes))) << "piece " << piece;
  // The parse may stop before the source does, after the value or at an error. Draining takes the
  // rest, which must end without a failure because this source has no break.
  EXPECT_TRUE(in.drainSource().ok());
}

std::string upper(std::string text) {
  // Changes ASCII letters only, whatever the locale, so the digits of a digest stay as they are.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

TEST(ManifestRead, FullReplyFillsEveryField) {
  Result<manifest> m = parseManifestReply(R"({
    "version": "2.4 «весна»",
    "entry": "bin/app.exe",
    "files": [
      {"path": "bin/app.exe", "size": 1234, "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},
      {"path": "data/\u0442\u0435\u043a\u0441\u0442.txt", "size": 0, "sha256": ""}
    ]
  })");
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->version, "2.4 «весна»");
  EXPECT_EQ(m->entry, "bin/app.exe");
  ASSERT_EQ(m->files.size(), 2u);
  EXPECT_EQ(m->files[0].path, "bin/app.exe");
  EXPECT_EQ(m->files[0].size, 1234);
  EXPECT_EQ(m->files[0].sha256, kDigest);
  EXPECT_EQ(m->files[1].path, "data/текст.txt");
}

// Key matching, nulls and unknown keys, each shown by the fields it leaves.
TEST(ManifestRead, KeysNullsAndUnknownKeys) {
  // The files column is the expected count, and path and size describe the first file. The names
  // nested under x and extra must not reach the outer fields: that case ends with version v, not
  // no. Its sha2566 holds a number without harm, because a key that merely begins like a known one
  // is skipped. The reader puts no sign rule on sizes, so -3 and both ends of the 64-bit range
  // come through unchanged.
  const struct {
    const char* json;
    const char* version;
    const char* entry;
    std::size_t files;
    const char* path;
    std::int64_t size;
  } cases[] = {
      {R"({"Version":"v","ENTRY":"e","Files":[{"PATH":"p","SIZE":7,"Sha256":"h"}]})", "v", "e", 1,
       "p", 7},
      // An exact match wins over case variants before and after it.
      {R"({"VERSION":"a","version":"b","Version":"c","files":[{"Path":"x","path":"p","PATH":"y"}]})",
       "b", "", 1, "p", 0},
      // Among case variants alone, the later one counts.
      {R"({"VERSION":"a","Version":"c"})", "c", "", 0, "", 0},
      {R"({"version":null,"entry":null,"files":null})", "", "", 0, "", 0},
      {R"({"files":[null]})", "", "", 1, "", 0},
      // Only the winning list is kept, whether it comes first or between losers.
      {R"({"Files":[{"path":"a"},{"path":"b"}],"files":[{"path":"p","size":2}],"FILES":[{"path":"c"}]})",
       "", "", 1, "p", 2},
      {R"({"files":[{"path":null,"size":null,"sha256":null}]})", "", "", 1, "", 0},
      {R"({"files":[{"path":"p","size":5}]})", "", "", 1, "p", 5},
      {R"({"x":{"version":"no","files":[1,2,{"a":[true,false,null]}]},"version":"v",)"
       R"("files":[{"extra":{"path":"no"},"path":"p","size":-3,"sha2566":1}],"y":[]})",
       "v", "", 1, "p", -3},
      {R"({"files":[{"path":"p","size":9223372036854775807}]})", "", "", 1, "p", INT64_MAX},
      {R"({"files":[{"path":"p","size":-9223372036854775808}]})", "", "", 1, "p", INT64_MIN},
      {R"({"files":[{"path":"p","size":-0}]})", "", "", 1, "p", 0},
      {"null", "", "", 0, "", 0},
      {" \t\r\n{}", "", "", 0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Result<manifest> m = parseManifestReply(c.json);
    ASSERT_TRUE(m.ok()) << m.error().message();
    EXPECT_EQ(m->version, c.version);
    EXPECT_EQ(m->entry, c.entry);
    ASSERT_EQ(m->files.size(), c.files);
    // Without a file there is no first one to look at, and the path and size columns are fillers.
    if (c.files) {
      EXPECT_EQ(m->files[0].path, c.path);
      EXPECT_EQ(m->files[0].size, c.size);
    }
  }
}

TEST(ManifestRead, WrongTypesAndMalformedJsonFail) {
  const char* cases[] = {
      "",
      "   ",
      "[]",
      "\"manifest\"",
      "5",
      R"({"files":[{"path":"p","size":"10"}]})",
      R"({"files":[{"path":"p","size":10.0}]})",
      R"({"files":[{"path":"p","size":1e3}]})",
      R"({"files":[{"path":"p","size":1E3}]})",
      R"({"files":[{"path":"p","size":9223372036854775808}]})",
      R"({"files":[{"path":"p","size":-9223372036854775809}]})",
      R"({"files":[{"path":"p","size":99999999999999999999999}]})",
      R"({"files":[{"path":"p","size":true}]})",
      R"({"files":[{"path":5}]})",
      R"({"files":[{"path":"p","sha256":["x"]}]})",
      R"({"files":{}})",
      R"({"files":"a"})",
      R"({"files":[5]})",
      R"({"version":[]})",
      R"({"entry":{}})",
      R"({"Version":1})",
      R"({"files":[{"path":"p"},]})",
      R"({"version":"v",})",
      R"({"version":"v" "entry":"e"})",
      R"({"version":"v")",
      R"({"x":[1,2})",
      R"({"x":01})",
      R"({"x":tru})",
      // The colon is checked inside a skipped value too, after its first key and later ones.
      R"({"x":{"a" 1}})",
      R"({"x":[{"a":1,"b" 2}]})",
      R"({"version":"\x"})",
      R"({"version":"\ud800"})",
      // Bytes outside a string are no JSON, whatever their encoding.
      "{\"version\":\"a\"\xff}",
      "[\xff]",
      "{\"version\":\"a\nb\"}",
      R"({'version':"v"})",
  };
  for (const char* c : cases) {
    EXPECT_FALSE(parseManifestReply(c).ok()) << c;
    EXPECT_FALSE(parseManifestCopy(c).ok()) << c;
  }
  // An empty body has its own message, about the end of the data, where the other wrong starts get
  // one about the expected type.
  EXPECT_NE(parseManifestReply("").error().message().find("конец данных"), std::string::npos);
}

// Text typed under a legacy code page: each byte that is not UTF-8 reads as
// U+FFFD, wherever it stands, and the rest of the manifest is used as sent.
TEST(ManifestRead, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // Replacement goes byte by byte, not sequence by sequence. C0 AF is an overlong slash of two
  // bytes and ED A0 80 an encoded surrogate of three, so that version comes out as five
  // replacement characters. The last case holds sequences of two, three and four bytes, which must
  // pass unchanged.
  const struct {
    const char* why;
    std::string json;
    std::string version;
    std::string path;
  } cases[] = {
      {"windows-1251 version",
       "{\"version\":\"\xC2\xE5\xF1\xED\xE0 2\",\"files\":[{\"path\":\"a.dll\"}]}",
       r + r + r + r + r + " 2", "a.dll"},
      {"a note under an unknown key",
       "{\"note\":\"caf\xE9\",\"version\":\"v\",\"files\":[{\"path\":\"a.dll\"}]}", "v", "a.dll"},
      {"an unknown key itself", "{\"v\xE9rsion\":\"x\",\"files\":[{\"path\":\"a.dll\"}]}", "",
       "a.dll"},
      {"a truncated sequence, then ASCII",
       "{\"version\":\"\xD0\",\"files\":[{\"path\":\"a.dll\"}]}", r, "a.dll"},
      {"an overlong form and a surrogate",
       "{\"version\":\"\xC0\xAF\xED\xA0\x80\",\"files\":[{\"path\":\"a.dll\"}]}", r + r + r + r + r,
       "a.dll"},
      {"a path", "{\"files\":[{\"path\":\"bin/\xFF.dll\"}]}", "", "bin/" + r + ".dll"},
      {"well-formed sequences of every length",
       "{\"version\":\"\xD0\x98\xE2\x82\xAC\xF0\x9F\x98\x80\"}",
       "\xD0\x98\xE2\x82\xAC\xF0\x9F\x98\x80", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A sequence split between two arrivals is still one character.
    for (std::size_t piece : {1, 2, 3}) expectSameReplyArriving(c.json, piece);
    // A case without a path lists no file, so the checks on the first file do not apply.
    if (c.path.empty()) continue;
    for (bool copy : {false, true}) {
      Result<manifest> m = copy ? parseManifestCopy(c.json) : parseManifestReply(c.json);
      ASSERT_TRUE(m.ok()) << m.error().message();
      EXPECT_EQ(m->version, c.version);
      ASSERT_EQ(m->files.size(), 1u);
      EXPECT_EQ(m->files[0].path, c.path);
      EXPECT_TRUE(checkManifestPaths(*m).ok()) << "such a path fails at its own download, not here";
      // The local copy keeps what was read.
      Result<manifest> back = parseManifestCopy(encodeManifest(*m));
      ASSERT_TRUE(back.ok());
      EXPECT_EQ(back->version, c.version);
      EXPECT_EQ(back->files[0].path, c.path);
    }
  }
}

TEST(ManifestRead, TrailingTextOnlyMattersForTheLocalCopy) {
  const std::string body = R"({"version":"v","files":[{"path":"a.dll","size":1,"sha256":"h"}]})";
  // Markup, a second value, a stray bracket and a control byte: none is mere white space, so the
  // copy reader must refuse each, while the reply reader has already stopped at the closing brace.
  for (const char* tail : {" <html>oops</html>", "{}", "]", "\x01"}) {
    Result<manifest> reply = parseManifestReply(body + tail);
    ASSERT_TRUE(reply.ok()) << tail;
    EXPECT_EQ(reply->files.size(), 1u);
    EXPECT_FALSE(parseManifestCopy(body + tail).ok()) << tail;
  }
  EXPECT_TRUE(parseManifestCopy(body + " \r\n\t").ok());
}

// One unknown key may hold any depth; skipping it must not recurse.
TEST(ManifestRead, DeepNestingUnderAnUnknownKeyIsSkipped) {
  // A recursive skipper would need one stack frame per level. Even at 48 bytes a frame, 200000
  // levels take 9.6 MB, far beyond the usual 1 MB stack of a Windows main thread.
  const std::size_t depth = 200000;
  std::string body = R"({"deep":)" + std::string(depth, '[') + std::string(depth, ']') +
                     R"(,"files":[{"path":"a","size":1}]})";
  Result<manifest> m = parseManifestCopy(body);
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->files.size(), 1u);
  // Here a brace arrives while 200000 arrays are still open, so the skipper has to notice the
  // wrong closer at that depth too.
  body = R"({"deep":)" + std::string(depth, '[') + "}";
  EXPECT_FALSE(parseManifestReply(body).ok());
}

TEST(ManifestCheck, EmptyFileListIsRefusedByTheFetchCheck) {
  // Four ways to have no file: a null document, an absent key, an empty list and a null list. All
  // of them parse, because the reader leaves the refusal to checkNotEmpty.
  for (const char* json : {"null", "{}", R"({"version":"v","entry":"e","files":[]})",
                           R"({"version":"v","files":null})"}) {
    Result<manifest> m = parseManifestReply(json);
    ASSERT_TRUE(m.ok()) << json;
    Status s = checkNotEmpty(*m);
    ASSERT_TRUE(s.failed()) << json;
    EXPECT_EQ(s.error().message(), "пустой манифест");
  }
  // The check counts entries and does not look into them, so a file with nothing but a path is
  // enough.
  Result<manifest> m = parseManifestReply(R"({"files":[{"path":"a"}]})");
  ASSERT_TRUE(m.ok());
  EXPECT_TRUE(checkNotEmpty(*m).ok());
}

// Many accepted paths are near misses of refused ones: console.exe, com10, lpt and nul_ are no
// device names, and ..a and a..b are ordinary names. Dots may lead back up as long as they stay
// inside, so a/../b.dll passes while a/../../b does not, and a/.. is refused because it names the
// folder itself. Elements are judged even when a later .. cancels them: x/../a*b/../c would reduce
// to c, yet the star still counts against it.
TEST(ManifestCheck, PathRule) {
  // clang-format off
  const char* accepted[] = {
      "a.dll", "bin/app.exe", "bin\\app.exe", "a/../b.dll", "./a.dll", "a//b", "a/", "a/./b/../c",
      "текст/файл.txt", "console.exe", "com10", "lpt", "COMA", "nul_", ".hidden",
      "a..b", "a b", "..a", "a/..b", "a#b.txt", "a&b;c=d", "[x]{y}~!@$%^()+,.txt",
  };
  // clang-format on
  for (const char* p : accepted) EXPECT_TRUE(checkPathRule(p).ok()) << p;
  // clang-format off
  const char* refused[] = {
      "", ":", "C:a", "a:b", "a.dll:stream", "/a", "\\a", "//host/share/a", ".", "./", "a/..",
      "..", "../a", "a/../../b", "a\\..\\..\\b", "./../a",
      // Names Windows would store under another name or not as a file.
      "CON", "con", "Con.txt", "nul.txt", "aux", "PRN.log.txt", "sub/NUL", "COM1", "com9.dll",
      "COM0", "LPT1", "lpt9.x", "nul .txt", "COM\xC2\xB9", "lpt\xC2\xB3.txt",
      "con.d/x", "a.", "a ", "dir./x", "dir /x", "a/b.", "...",
      // Characters no Windows name may hold, wherever they stand.
      "a<b", "a>b", "say \"hi\".txt", "a|b", "what?.txt", "*.dll", "dir?/x", "x/../a*b/../c",
      "a\x01", "tab\there", "line\nbreak", "a/\x1f/b",
  };
  // clang-format on
  for (const char* p : refused) EXPECT_TRUE(checkPathRule(p).failed()) << p;
  // The explicit lengths matter: taken as C strings, the two literals would end at the NUL and be
  // tested as a and x/.. instead.
  EXPECT_TRUE(checkPathRule(std::string_view("a\0b", 3)).failed()) << "NUL inside an element";
  EXPECT_TRUE(checkPathRule(std::string_view("x/..\0z", 6)).failed())
      << "an element that ends early as ..";
  Status s = checkPathRule("../evil.dll");
  ASSERT_TRUE(s.failed());
  // A path that climbs out is quoted with no reason after it, unlike the cases below, where a
  // colon and the reason follow.
  EXPECT_EQ(s.error().message(), "недопустимый путь в манифесте: ../evil.dll");
  // What the log shows: the path, with a control character spelled out, and why.
  const struct {
    std::string path;
    const char* message;
  } explained[] = {
      {"bin/a|b.dll",
       "недопустимый путь в манифесте: bin/a|b.dll: знак | запрещён в именах Windows"},
      {"bin/a\tb.dll",
       "недопустимый путь в манифесте: bin/a\\x09b.dll: управляющий символ 0x09 в имени"},
      {"docs/readme.",
       "недопустимый путь в манифесте: docs/readme.: Windows отбрасывает точку или пробел в конце имени"},
      {"sub/aux.txt", "недопустимый путь в манифесте: sub/aux.txt: имя устройства Windows"},
  };
  // The whole message is compared. The tab, byte 9, must show as \x09 inside the path and as 0x09
  // in the reason, so the raw character does not reach the log.
  for (const auto& e : explained) {
    Status why = checkPathRule(e.path);
    ASSERT_TRUE(why.failed()) << e.path;
    EXPECT_EQ(why.error().message(), e.message);
  }
}

TEST(ManifestCheck, RuleCoversEveryPathAndANonEmptyEntry) {
  manifest m;
  m.files = {{"a.dll", 1, "h"}, {"b.dll", 1, "h"}};
  EXPECT_TRUE(checkManifestPaths(m).ok()) << "an empty entry is accepted";
  m.entry = "a.dll";
  EXPECT_TRUE(checkManifestPaths(m).ok());
  m.entry = "../outside.exe";
  EXPECT_TRUE(checkManifestPaths(m).failed());
  m.entry = "nul.exe";
  EXPECT_TRUE(checkManifestPaths(m).failed());
  // Emptied again, so that the failure below can come only from the added file.
  m.entry = "";
  // The first .. undoes x and the second one leaves the application folder.
  m.files.push_back({"x/../../y.dll", 1, "h"});
  EXPECT_TRUE(checkManifestPaths(m).failed());
}

TEST(ManifestPaths, LocalTargetIsJoinedAndCleaned) {
  // Both slash styles end up as backslashes, and b/.. cancels out, leaving a\c.dll under the base.
  EXPECT_EQ(localTargetPath("C:\\data\\app", "a/b/../c.dll"), "C:\\data\\app\\a\\c.dll");
  // The base already ends in a backslash, which must not be doubled; the leading ./ and the double
  // slash vanish too.
  EXPECT_EQ(localTargetPath("C:\\data\\app\\", "./x//y.txt"), "C:\\data\\app\\x\\y.txt");
}

TEST(ManifestEncode, ExactBytes) {
  manifest m{"1.0 <beta> & co", "", {{"bin/a.exe", 42, kDigest}, {"\"q\"\\.txt", 0, ""}}};
  EXPECT_EQ(encodeManifest(m),
            "{\n"
            "  \"version\": \"1.0 \\u003cbeta\\u003e \\u0026 co\",\n"
            "  \"entry\": \"\",\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"path\": \"bin/a.exe\",\n"
            "      \"size\": 42,\n"
            "      \"sha256\": \"" +
                std::string(kDigest) +
                "\"\n"
                "    },\n"
                "    {\n"
                "      \"path\": \"\\\"q\\\"\\\\.txt\",\n"
                "      \"size\": 0,\n"
                "      \"sha256\": \"\"\n"
                "    }\n"
                "  ]\n"
                "}");
  // With no file the loop writes nothing and the bracket closes on the same line; the line break
  // and indentation before it belong to a filled list.
  EXPECT_EQ(encodeManifest(manifest{"v", "e", {}}),
            "{\n  \"version\": \"v\",\n  \"entry\": \"e\",\n  \"files\": []\n}");
}

TEST(ManifestEncode, RoundTripsThroughTheCopyReader) {
  // Neither the encoder nor this reader applies the path rule, so control characters and angle
  // brackets in a path, a negative size and a line break as a digest must all survive.
  const manifest cases[] = {
      {"", "", {}},
      {"2.0 «рус»\t\"x\"",
       "bin/app.exe",
       {{"bin/app.exe", INT64_MAX, kDigest},
        {"a/<b>&c", INT64_MIN, "UPPER"},
        {"\x01\x1f", -1, "\n"}}},
  };
  for (const manifest& m : cases) {
    Result<manifest> back = parseManifestCopy(encodeManifest(m));
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(back->version, m.version);
    EXPECT_EQ(back->entry, m.entry);
    ASSERT_EQ(back->files.size(), m.files.size());
    for (std::size_t i = 0; i < m.files.size(); ++i) {
      EXPECT_EQ(back->files[i].path, m.files[i].path);
      EXPECT_EQ(back->files[i].size, m.files[i].size);
      EXPECT_EQ(back->files[i].sha256, m.files[i].sha256);
    }
  }
}

// What the local copy's version reader accepts and answers is exactly what the
// whole reader and the path rule give, though it keeps no list.
void expectSameVerdict(const std::string& bytes) {
  // The trace is cut to 200 bytes because some of the documents run to megabytes.
  SCOPED_TRACE(bytes.substr(0, 200));
  Result<manifest> whole = parseManifestCopy(bytes);
  // The order of the verdicts is fixed here: a syntax error anywhere in the text comes before a
  // path breach. parseCopyHead meets the breach while still reading, so it has to hold it back
  // until the text has proved well formed.
  Status wholeVerdict = whole.ok() ? checkManifestPaths(*whole) : Status(whole.error());
  Result<manifest> head = parseCopyHead(bytes);
  // The piece is not a power of two, so the arrival boundaries drift against any buffer sized in
  // one.
  JsonCursor arrived(arriving(bytes, 4093));
  EXPECT_EQ(verdict(parseCopyHead(arrived)), verdict(head));
  if (wholeVerdict.failed()) {
    ASSERT_FALSE(head.ok()) << "accepted: " << head->version;
    EXPECT_EQ(head.error().message(), wholeVerdict.error().message());
  } else {
    ASSERT_TRUE(head.ok()) << head.error().message();
    EXPECT_EQ(head->version, whole->version);
    EXPECT_EQ(head->entry, whole->entry);
    EXPECT_TRUE(head->files.empty());
  }
}

TEST(ManifestRead, TheVersionOnlyReaderGivesTheWholeReadersVerdict) {
  // Where ../out and nul.txt both break the rule, the first must be the one named. The breach
  // travels with its list: for Files followed by files, the exact key takes over and its clean
  // result replaces the breach of the earlier list; for FILES followed by Files, the later variant
  // wins and C:/x is the error.
  const char* cases[] = {
      R"({"version":"7","entry":"a.exe","files":[{"path":"a.exe","size":1,"sha256":"h"}]})",
      R"({"version":"7","files":[{"path":"ok"},{"path":"../out"},{"path":"nul.txt"}]})",
      // The list that counts is the exact key's, whatever the others hold.
      R"({"version":"7","Files":[{"path":"../out"}],"files":[{"path":"ok"}]})",
      R"({"version":"7","files":[{"path":"ok"}],"FILES":[{"path":"C:/x"}]})",
      R"({"version":"7","FILES":[{"path":"ok"}],"Files":[{"path":"C:/x"}]})",
      R"({"version":"7","entry":"../x.exe","files":[]})",
      R"({"version":"7","entry":"x.exe","files":[{"path":"a"}]} trailing)",
      R"({"version":7})",
      R"({"files":[{"path":"a","size":"1"}]})",
      "null",
      "",
  };
  for (const char* c : cases) expectSameVerdict(c);
  // A large list, as the version reader is there for.
  manifest big{"9", "d0/f0.bin", {}};
  for (int i = 0; i < 20000; ++i)
    big.files.push_back({format("d%d/f%d.bin", i % 100, i), i, kDigest});
  expectSameVerdict(encodeManifest(big));
  // Errors far past the first pull of a document read as it arrives.
  expectSameVerdict(encodeManifest(big) + " x");
  // An entry takes close to 150 bytes, so the document is nearly 3 MB long and this cut falls
  // about halfway, inside the list.
  expectSameVerdict(encodeManifest(big).substr(0, 1500000));
  // Only the last of the 20000 files breaks the rule, so the head reader must still be checking
  // paths at the far end.
  big.files.set(19999, {"d/../../f.bin", 19999, kDigest});
  expectSameVerdict(encodeManifest(big));
}

TEST(ManifestRead, ABrokenTransferIsReportedBeforeWhatTheBrokenTextWouldGive) {
  const std::string body = R"({"version":"v","files":[{"path":"a.dll","size":1,"sha256":"h"}]})";
  struct Case {
    std::string bytes;
    std::size_t failAt;
    bool read;        // the reader succeeds
    bool drainFails;  // reading to the end reports the failure
  } cases[] = {
      {body, 10, false, true},                     // within the value
      {body + "  ", body.size() + 1, true, true},  // after it, before the end
      {"{\"version\" x" + body, 30, false, true},  // bad text, then the break
      {body, std::string::npos, true, false},
  };
  // The same break is tried with pieces of 1, 5 and 65536 bytes, since the piece size decides how
  // much text the reader has in hand before the failure comes.
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 16}) {
      SCOPED_TRACE(::testing::Message()
                   << c.bytes << " fails at " << c.failAt << ", piece " << piece);
      JsonCursor in(arriving(c.bytes, piece, c.failAt));
      Result<manifest> m = parseManifestReply(in);
      EXPECT_EQ(m.ok(), c.read) << verdict(m);
      // This holds for the first case alone, where the ten bytes before the break are good JSON,
      // so the error must be the transfer's. In the third case the stray x stands before the
      // break, and the message is left open.
      if (!m.ok() && c.failAt < c.bytes.size() && c.failAt < 11) {
        EXPECT_EQ(m.error().message(), "соединение разорвано");
      }
      // Draining must report the break even after a parse that succeeded or that stopped at bad
      // text, which is how a caller learns that the transfer itself was cut short.
      Status drained = in.drainSource();
      EXPECT_EQ(drained.failed(), c.drainFails);
      if (drained.failed()) {
        EXPECT_EQ(drained.error().message(), "соединение разорвано");
      }
    }
  }
}

TEST(ManifestEncode, PiecesMakeTheSameBytesAndAFailedPieceEndsIt) {
  manifest big{"9", "", {}};
  // At about 145 bytes a file the text comes to some 700 KB, or around eleven pieces of 64 KiB,
  // well above the two asked for below.
  for (int i = 0; i < 5000; ++i) big.files.push_back({format("d/f%d.bin", i), i, kDigest});
  std::string joined;
  int pieces = 0;
  EXPECT_TRUE(encodeManifest(big, [&](std::string_view p) -> Status {
                ++pieces;
                joined += p;
                return {};
              }).ok());
  EXPECT_EQ(joined, encodeManifest(big));
  EXPECT_GT(pieces, 2);
  int calls = 0;
  Status s = encodeManifest(big, [&](std::string_view) -> Status {
    // The second piece fails; a third call would mean that the encoder went on after the failure.
    return ++calls == 2 ? Status(Error("disk full")) : Status();
  });
  ASSERT_TRUE(s.failed());
  EXPECT_EQ(s.error().message(), "disk full");
  EXPECT_EQ(calls, 2);
}

// Whatever a file holds comes back byte for byte, in whichever form the list
// keeps it: paths that share a block, fill one or need their own, and digests
// in the compact form or any other text.
TEST(FileList, EveryFileComesBackByteForByte) {
  // Paths are built from the list's own block size, so those of exactly one block, one byte more
  // and two blocks and one byte stay on the boundary if the constant changes.
  const std::string block(FileList::kBlockBytes, 'p');
  const std::string paths[] = {
      "",
      "a",
      "bin/app.exe",
      "data/текст/Ёлка.txt",
      std::string(300, 'x') + "/y.dll",
      block,
      block + "q",
      block + block + "r",
      std::string("nul\0inside", 11),
  };
  // Most of these miss the form of kDigest narrowly: upper or mixed case, 63 or 65 characters, a g
  // among the digits, or the right length with no digits at all. A form that kept just the value
  // of the hex digits would lose the letter case, so such texts must come back as they were given.
  const std::string digests[] = {
      kDigest,
      upper(kDigest),
      std::string(kDigest).substr(0, 63) + "F",
      std::string(kDigest).substr(0, 63),
      std::string(kDigest) + "0",
      "",
      "h",
      std::string(kDigest).substr(0, 63) + "g",
      std::string(64, ' '),
      std::string(64, '\0'),
      "отпечаток",
      block + block,
  };
  FileList list;
  std::vector<file> plain;
  std::int64_t size = INT64_MIN;
  for (const std::string& path : paths) {
    for (const std::string& digest : digests) {
      plain.push_back({path, size, digest});
      list.push_back(plain.back());
      // Sizes start at INT64_MIN and shrink to about a third each time until they settle at 10, so
      // the 108 combinations cover many magnitudes.
      size = size / 3 + 7;
    }
  }
  // Stored views survive every later growth.
  const std::string_view firstLong = list.pathAt(std::size(digests) * 4);
  for (int i = 0; i < 3000; ++i) {
    plain.push_back({format("d/f%d.bin", i), i, i % 2 ? kDigest : "x"});
    list.push_back(plain.back());
  }
  EXPECT_EQ(firstLong, paths[4]);

  // The plain vector is the model: each change to the list is repeated there, and iteration,
  // pathAt and sizeAt must all agree with it.
  const auto expectSame = [&](const FileList& got, const char* how) {
    SCOPED_TRACE(how);
    ASSERT_EQ(got.size(), plain.size());
    std::size_t i = 0;
    for (const file& f : got) {
      ASSERT_EQ(f, plain[i]) << "file " << i;
      ASSERT_EQ(got.pathAt(i), plain[i].path);
      ASSERT_EQ(got.sizeAt(i), plain[i].size);
      ++i;
    }
    EXPECT_EQ(i, plain.size());
  };
  expectSame(list, "as pushed");
  // The copy must be independent: after the set calls below, the two lists are expected to differ.
  const FileList copy = list;
  expectSame(copy, "copied");
  EXPECT_TRUE(copy == list);

  // Through the local copy's bytes, too.
  manifest m{"v", "", list};
  Result<manifest> back = parseManifestCopy(encodeManifest(m));
  ASSERT_TRUE(back.ok()) << back.error().message();
  expectSame(back->files, "encoded and read back");

  // Replacing a file changes that file alone.
  const file replaced{"new/place.dll", 5, upper(kDigest)};
  // File 1 had an empty path, so the new one cannot simply be written over the old bytes.
  list.set(1, replaced);
  plain[1] = replaced;
  list.set(2, {plain[2].path, 6, kDigest});
  plain[2] = {plain[2].path, 6, kDigest};
  expectSame(list, "after set");
  EXPECT_FALSE(copy == list);

  FileList moved = std::move(list);
  expectSame(moved, "moved");
  EXPECT_TRUE(list.empty())
      << "a moved-from list holds nothing";  // NOLINT(bugprone-use-after-move)
  // A moved-from list has to be usable again, not merely empty.
  list.push_back({"a", 1, kDigest});
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list == FileList{});
  list = {{"a", 1, kDigest}};
  EXPECT_EQ(list[0], (file{"a", 1, kDigest}));
}

// The JSONTestSuite parsing corpus: valid, invalid and undecided JSON, none of
// it a usable manifest or a version document that publishes a build.
TEST(JsonCorpus, NoFileIsAcceptedByAnyReader) {
  namespace fs = std::filesystem;
  const fs::path corpus = fs::u8path(LUMO_JSON_CORPUS);
  ASSERT_TRUE(fs::is_directory(corpus)) << "corpus not found at " << LUMO_JSON_CORPUS;
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() != ".json") continue;
    ++seen;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    const std::string name = entry.path().filename().string();

    Result<manifest> reply = parseManifestReply(bytes);
    EXPECT_TRUE(!reply.ok() || checkNotEmpty(*reply).failed() ||
                checkManifestPaths(*reply).failed())
        << name;
    for (std::size_t piece : {1, 3}) expectSameReplyArriving(bytes, piece);
    Result<manifest> copy = parseManifestCopy(bytes);
    EXPECT_TRUE(!copy.ok() || copy->files.empty()) << name;
    expectSameVerdict(bytes);
    if (name.starts_with("n_")) {
      EXPECT_FALSE(copy.ok()) << name << " is not JSON";
    }
    Result<PublishedBuild> build = parseVersionDocument(bytes);
    EXPECT_TRUE(!build.ok() || build->sha256.empty()) << name;
    // What a launcher with release keys reads besides: the stamps, and its
    // record of the sequences it accepted, which takes nothing but JSON.
    JsonCursor keyed(bytes);
    DocumentStamp stamp;
    Result<manifest> stampedReply = parseManifestReply(keyed, &stamp);
    EXPECT_TRUE(!stampedReply.ok() || checkNotEmpty(*stampedReply).failed() ||
                checkManifestPaths(*stampedReply).failed())
        << name;
    (void)readDocumentStamp(bytes).ok();  // no crash, no hang: any answer
    if (name.starts_with("n_")) {
      EXPECT_FALSE(parseAcceptedSequences(bytes).ok()) << name << " is not JSON";
    }

    // The same file as the value of a key no reader knows, which is skipped
    // rather than read: the syntax is checked there just as strictly.
    const std::string nested = R"({"unknown":)" + bytes + "}";
    Result<manifest> skipped = parseManifestCopy(nested);
    if (name.starts_with("n_")) {
      EXPECT_FALSE(skipped.ok()) << name << " nested is not JSON";
    }
    if (name.starts_with("y_")) {
      EXPECT_TRUE(skipped.ok() && skipped->files.empty()) << name << " nested is JSON";
    }
  }
  EXPECT_GT(seen, 300);
}

}  // namespace
}  // namespace lumo
