/*
 * Checks file hashing and the size-and-digest comparison on real files in a temporary folder,
 * taking sha256Hex of the same bytes in memory as the reference.
 */
#include "update/digest.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/paths.h"
#include "support/tempdir.h"
#include "update/sha256.h"

namespace lumo {

namespace {

const char* const kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string upper(std::string s) {
  // toupper takes an int that must be in unsigned char range, so a negative char has to be
  // converted first.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TEST(Digest, HashOfStreamsTheWholeFile) {
  TempDir tmp;
  std::string p = joinPath(tmp.path(), "f");
  ASSERT_TRUE(writeFile(p, "").ok());
  // An empty file is a valid input with a digest of its own, unlike the missing file below, which
  // is an error.
  EXPECT_EQ(*hashOf(p), kEmptyDigest);
  std::string big(300000, 'q');
  ASSERT_TRUE(writeFile(p, big).ok());
  EXPECT_EQ(*hashOf(p), sha256Hex(big));
  EXPECT_FALSE(hashOf(joinPath(tmp.path(), "missing")).ok());
}

TEST(Digest, MatchesOnlyTheListedSizeAndExactDigest) {
  TempDir tmp;
  std::string p = joinPath(tmp.path(), "a.dll");
  ASSERT_TRUE(writeFile(p, "abc").ok());
  const std::string d = sha256Hex("abc");
  struct Case {
    std::string path;
    std::int64_t size;
    std::string sha;
    bool want;
  };
  // Each row but the first spoils one thing. The missing path and the folder are listed with size
  // 0 and the digest of no bytes, so a failed lookup mistaken for an empty file would wrongly
  // match.
  const Case cases[] = {
      {p, 3, d, true},
      {p, 3, sha256Hex("abd"), false},  // same length, other bytes
      {p, 4, d, false},                 // wrong length
      {p, 3, upper(d), false},          // digests compare case-sensitively
      {joinPath(tmp.path(), "missing"), 0, kEmptyDigest, false},
      {tmp.path(), 0, kEmptyDigest, false},  // a folder in the file's place
  };
  for (const Case& c : cases)
    EXPECT_EQ(matches(c.path, file{"a.dll", c.size, c.sha}), c.want) << c.size << " " << c.sha;
}

}  // namespace lumo
