#include "publish/publish.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "update/manifest.h"
#include "update/sha256.h"
#include "update/version_doc.h"

namespace lumo::publish {
namespace {

namespace fs = std::filesystem;

class Publish : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("lumo-publish-" + std::to_string(rd()));
    fs::create_directories(root_);
    product_ = root_ / "product";
    out_ = root_ / "out";
    fs::create_directories(product_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  int publish(std::vector<std::string> extra, std::string* errText = nullptr) {
    std::vector<std::string> args = {"--product", product_.string(), "--out", out_.string(),
                                     "--version", "1.2"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::ostringstream out, err;
    const int code = run(args, out, err);
    if (errText) *errText = err.str();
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
  fs::create_directories(product_ / "empty");
  put(root_ / "morviklumo.exe", "MZ launcher");

  std::string err;
  ASSERT_EQ(publish({"--entry", "bin/app.exe", "--launcher", (root_ / "morviklumo.exe").string()}, &err), 0)
      << err;
  EXPECT_EQ(err, "");

  const manifest expected{"1.2", "bin/app.exe",
                          {{"Z.txt", 3, sha256Hex("zed")},
                           {"a.txt", 0, sha256Hex("")},
                           {"bin/app.exe", 6, sha256Hex("MZ app")},
                           {"bin/data/big.bin", 300000, sha256Hex(big)},
                           {"текст.txt", 12, sha256Hex("привет")}}};
  const fs::path get = out_ / "get";
  EXPECT_EQ(slurp(get / "manifest.json"), encodeManifest(expected));
  Result<manifest> back = parseManifestCopy(slurp(get / "manifest.json"));
  ASSERT_TRUE(back);
  EXPECT_FALSE(checkNotEmpty(*back));
  EXPECT_FALSE(checkManifestPaths(*back));

  EXPECT_EQ(slurp(get / "files" / "bin" / "data" / "big.bin"), big);
  EXPECT_EQ(slurp(get / "files" / fs::path(u8"текст.txt")), "привет");
  EXPECT_TRUE(fs::is_regular_file(get / "files" / "a.txt"));
  EXPECT_FALSE(fs::exists(get / "files" / "empty"));

  EXPECT_EQ(slurp(get / "morviklumo-setup.exe"), "MZ launcher");
  EXPECT_EQ(slurp(get / "version"),
            "{\"builds\":{\"morviklumo-setup.exe\":{\"sha256\":\"" + sha256Hex("MZ launcher") + "\"}}}");
  EXPECT_EQ(*parseVersionDocument(slurp(get / "version")), sha256Hex("MZ launcher"));
}

TEST_F(Publish, WithoutALauncherThereIsNoVersionDocument) {
  put(product_ / "app.exe", "MZ");
  std::string err;
  ASSERT_EQ(publish({"--entry", "app.exe"}, &err), 0) << err;
  EXPECT_TRUE(fs::exists(out_ / "get" / "manifest.json"));
  EXPECT_FALSE(fs::exists(out_ / "get" / "version"));
  EXPECT_FALSE(fs::exists(out_ / "get" / "morviklumo-setup.exe"));
}

TEST_F(Publish, AnEntryThatIsNoFileIsOnlyWarnedAbout) {
  put(product_ / "app.exe", "MZ");
  std::string err;
  ASSERT_EQ(publish({"--entry", "bin/other.exe"}, &err), 0);
  EXPECT_NE(err.find("bin/other.exe"), std::string::npos) << err;
  EXPECT_TRUE(fs::exists(out_ / "get" / "manifest.json"));
}

TEST_F(Publish, RefusesWhatTheLauncherWouldRefuse) {
  const struct {
    const char* why;
    std::vector<std::string> files;  // created under the product folder
    std::vector<std::string> extra;
  } cases[] = {
      {"device name", {"ok.txt", "CON"}, {}},
      {"device name with extension", {"sub/nul.txt"}, {}},
      {"trailing dot", {"ok.txt", "name."}, {}},
      {"trailing dot in a folder", {"dir./a.txt"}, {}},
      {"trailing space", {"name "}, {}},
      {"colon", {"a:b.txt"}, {}},
      {"backslash in a name", {"a\\b.txt"}, {}},
      {"no file at all", {}, {}},
      {"entry outside the folder", {"app.exe"}, {"--entry", "../app.exe"}},
      {"missing launcher", {"app.exe"}, {"--launcher", "/nonexistent/morviklumo.exe"}},
      {"unknown option", {"app.exe"}, {"--bogus", "1"}},
      {"option without value", {"app.exe"}, {"--entry"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(product_);
    fs::remove_all(out_);
    fs::create_directories(product_);
    for (const std::string& f : c.files) put(product_ / f, "x");
    std::string err;
    EXPECT_EQ(publish(c.extra, &err), 2);
    EXPECT_NE(err, "");
    EXPECT_FALSE(fs::exists(out_ / "get" / "manifest.json"));
  }
}

TEST_F(Publish, RefusesLinksAndOverlappingFolders) {
  put(product_ / "app.exe", "MZ");
  put(root_ / "secret", "s");
  fs::create_symlink(root_ / "secret", product_ / "link");
  std::string err;
  EXPECT_EQ(publish({}, &err), 2);
  EXPECT_NE(err.find("link"), std::string::npos) << err;
  fs::remove(product_ / "link");
  fs::create_directory_symlink(root_, product_ / "dirlink");
  EXPECT_EQ(publish({}, &err), 2);
  fs::remove(product_ / "dirlink");

  out_ = product_ / "site";
  EXPECT_EQ(publish({}, &err), 2) << "output inside the product would publish itself";
  out_ = root_ / "out";
  EXPECT_EQ(publish({}), 0);

  std::ostringstream out, err2;
  EXPECT_EQ(run({"--product", product_.string(), "--out", out_.string()}, out, err2), 2) << "no --version";
}

}  // namespace
}  // namespace lumo::publish
