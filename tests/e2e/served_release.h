// A product folder published by the publishing tool and served on loopback;
// republishing replaces the tree the server reads from. The release's entry
// program is the product fixture. Header-only: a test that uses it links the
// publishing library.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/fs.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "base/text.h"
#include "e2e/harness.h"
#include "publish/publish.h"
#include "support/release.h"
#include "support/test_server.h"

namespace lumo::e2e {

class ServedRelease {
 public:
  // root: a folder of the test's own; the product and the site go under it.
  explicit ServedRelease(const std::string& root) : root_(root) {
    server_ = std::make_unique<lumo::testing::FaultServer>(joinPath(root_, "www"));
  }
  // files: relative path (with "/") and bytes, beside the entry "prog.exe".
  // adjust, when given, changes the publishing options (the days the
  // documents hold, the time of the publish) before the tree is written.
  void publish(const std::string& version,
               const std::vector<std::pair<std::string, std::string>>& files,
               const std::function<void(publish::Options&)>& adjust = {}) {
    const std::string product = joinPath(root_, "product-" + std::to_string(++generation_));
    put(joinPath(product, "prog.exe"), readText(joinPath(binDir(), "lumo_product_fixture.exe")));
    for (const auto& [path, bytes] : files) put(joinPath(product, path), bytes);
    publish::Options o;
    o.product = std::filesystem::path(utf16(product).value());
    o.out = std::filesystem::path(utf16(joinPath(root_, "www")).value());
    o.version = version;
    o.entry = "prog.exe";
    if (adjust) adjust(o);
    std::ostringstream warnings;
    Status s = publish::publishTree(o, warnings);
    ASSERT_TRUE(s.ok()) << s.error().message();
  }
  // The same tree laid out by hand, for a product deeper than the publishing
  // tool's Windows build can read: it lists folders through the C runtime,
  // whose directory functions stop at MAX_PATH.
  void publishByHand(const std::string& version,
                     std::vector<std::pair<std::string, std::string>> files) {
    files.push_back({"prog.exe", readText(joinPath(binDir(), "lumo_product_fixture.exe"))});
    lumo::testing::publish(joinPath(root_, "www"), version, "prog.exe", files);
  }
  lumo::testing::FaultServer& server() { return *server_; }
  // The server base address with a trailing slash, as a user might give it.
  std::string relay() const { return server_->base() + "/"; }
  // The product files requested so far, in order, without "/get/files/".
  std::vector<std::string> fileRequests() const {
    std::vector<std::string> out;
    for (const auto& r : server_->requests())
      if (r.rfind("/get/files/", 0) == 0) out.push_back(r.substr(11));
    return out;
  }

 private:
  static void put(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(makeDirs(parentDir(path)).ok());
    ASSERT_TRUE(writeFile(path, bytes).ok());
  }

  std::string root_;
  int generation_ = 0;
  std::unique_ptr<lumo::testing::FaultServer> server_;
};

}  // namespace lumo::e2e
