// A release made by the publishing tool, with the product fixture as its
// entry program "tarvo.exe" and a given launcher build, served on loopback.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "base/syserror.h"
#include "base/text.h"
#include "e2e/harness.h"
#include "publish/publish.h"
#include "support/test_server.h"

namespace lumo::e2e {

// Lays out a one-program product and the given launcher build under a root folder, publishes both
// as version 7 into "www" and starts a loopback server on that tree. The constructor does this in
// a fixed order, because the publisher reads the two inputs from disk and the server is given the
// folder the publisher fills. Afterwards a test can overwrite the published version document with
// a digest of its own and look up which paths were requested.
class PublishedServer {
 public:
  PublishedServer(const std::string& root, const std::string& build) : root_(root) {
    const std::string product = joinPath(root_, "product"), setup = joinPath(root_, "build.exe");
    put(joinPath(product, "tarvo.exe"), readText(joinPath(binDir(), "lumo_product_fixture.exe")));
    put(setup, build);
    const publish::Options o{.product = std::filesystem::path(utf16(product).value()),
                             .out = std::filesystem::path(utf16(joinPath(root_, "www")).value()),
                             .launcher = std::filesystem::path(utf16(setup).value()),
                             .version = "7",
                             .entry = "tarvo.exe",
                             .progress = {}};
    std::ostringstream warnings;
    Status s = publish::publishTree(o, warnings);
    EXPECT_TRUE(s.ok()) << s.error().message();
    server_ = std::make_unique<lumo::testing::FaultServer>(joinPath(root_, "www"));
  }
  // Replaces the whole version document, leaving one build entry under kSetupName. The digest is
  // not compared with the build, so it may name bytes the server does not have.
  void publishDigest(const std::string& digest) {
    nlohmann::json v = {{"builds", {{kSetupName, {{"sha256", digest}}}}}};
    put(joinPath(root_, "www\\get\\version"), v.dump());
  }
  lumo::testing::FaultServer& server() { return *server_; }
  // Matches the full request path, so "/get/version" does not match "/get/version.sig".
  bool asked(const std::string& path) const {
    auto r = server_->requests();
    return std::find(r.begin(), r.end(), path) != r.end();
  }

 private:
  // ASSERT_TRUE returns from the function around it, which must be void, so these checks cannot
  // stand in the constructor itself.
  static void put(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(makeDirs(parentDir(path)).ok());
    ASSERT_TRUE(writeFile(path, bytes).ok());
  }

  std::string root_;
  std::unique_ptr<lumo::testing::FaultServer> server_;
};

}  // namespace lumo::e2e
