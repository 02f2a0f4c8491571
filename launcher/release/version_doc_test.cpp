#include "release/version_doc.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

TEST(VersionDocument, PublishedDigest) {
  const struct {
    const char* json;
    const char* sha;
  } cases[] = {
      {R"({"builds":{"morviklumo-setup.exe":{"sha256":"abc"}}})", "abc"},
      {R"({"BUILDS":{"morviklumo-setup.exe":{"SHA256":"ABC"}}})", "ABC"},
      {R"({"Builds":{"morviklumo-setup.exe":{"sha256":"x"}},"builds":{"morviklumo-setup.exe":{"sha256":"y"}},)"
       R"("BUILDS":{"morviklumo-setup.exe":{"sha256":"z"}}})",
       "y"},
      {R"({"builds":{"morviklumo-setup.exe":{"Sha256":"x","sha256":"y","SHA256":"z"}}})", "y"},
      {R"({"builds":{"other.exe":{"sha256":"zzz"},"morviklumo-setup.exe":{"sha256":"abc","size":5},)"
       R"("next.exe":null},"extra":[1,{"builds":2}]})",
       "abc"},
      {R"({"builds":{"morviklumo-setup.exe":{"sha256":"abc"}}} trailing <html>)", "abc"},
      // Build names are matched exactly.
      {R"({"builds":{"MorvikLumo-Setup.exe":{"sha256":"abc"}}})", ""},
      {R"({"builds":{"morviklumo-setup.exe ":{"sha256":"abc"}}})", ""},
      // Nothing published.
      {"{}", ""},
      {"null", ""},
      {R"({"builds":null})", ""},
      {R"({"builds":{}})", ""},
      {R"({"builds":{"morviklumo-setup.exe":null}})", ""},
      {R"({"builds":{"morviklumo-setup.exe":{}}})", ""},
      {R"({"builds":{"morviklumo-setup.exe":{"sha256":null}}})", ""},
      {R"({"builds":{"morviklumo-setup.exe":{"sha256":""}}})", ""},
  };
  for (const auto& c : cases) {
    Result<PublishedBuild> build = parseVersionDocument(c.json);
    ASSERT_TRUE(build.ok()) << c.json << ": " << build.error().message();
    EXPECT_EQ(build->sha256, c.sha) << c.json;
  }
}

// The size bounds the build's download; a document without one still works.
TEST(VersionDocument, PublishedSize) {
  const struct {
    const char* json;
    std::int64_t size;
  } cases[] = {
      {R"({"builds":{"morviklumo-setup.exe":{"sha256":"abc","size":5}}})", 5},
      {R"({"builds":{"morviklumo-setup.exe":{"SIZE":0,"sha256":"abc"}}})", 0},
      {R"({"builds":{"morviklumo-setup.exe":{"sha256":"abc"}}})", -1},
      {R"({"builds":{"morviklumo-setup.exe":{"sha256":"abc","size":null}}})", -1},
      {R"({"builds":{"other.exe":{"sha256":"x","size":9},"morviklumo-setup.exe":{"sha256":"abc"}}})",
       -1},
  };
  for (const auto& c : cases) {
    Result<PublishedBuild> build = parseVersionDocument(c.json);
    ASSERT_TRUE(build.ok()) << c.json << ": " << build.error().message();
    EXPECT_EQ(build->size, c.size) << c.json;
  }
}

TEST(VersionDocument, WrongTypesAndMalformedJsonFail) {
  const char* cases[] = {
      "",
      "[]",
      "\"x\"",
      R"({"builds":[]})",
      R"({"builds":"morviklumo-setup.exe"})",
      R"({"builds":{"morviklumo-setup.exe":{"sha256":5}}})",
      R"({"builds":{"morviklumo-setup.exe":{"sha256":["abc"]}}})",
      R"({"builds":{"morviklumo-setup.exe":"abc"}})",
      // Every record of the map is a build record, named or not.
      R"({"builds":{"other.exe":5,"morviklumo-setup.exe":{"sha256":"abc"}}})",
      R"({"builds":{"morviklumo-setup.exe":{"sha256":"abc"}})",
      R"({"builds":{"morviklumo-setup.exe":{"sha256":"abc",}}})",
      R"({"builds":{"morviklumo-setup.exe":{"sha256":"abc","size":"5"}}})",
      R"({"builds":{"morviklumo-setup.exe":{"sha256":"abc","size":-1}}})",
      R"({"builds":{"morviklumo-setup.exe":{"sha256":"abc","size":1.5}}})",
  };
  for (const char* c : cases) EXPECT_FALSE(parseVersionDocument(c).ok()) << c;
}

}  // namespace
}  // namespace lumo
