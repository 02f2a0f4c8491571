// Turns a product folder into the static tree the launcher reads from its
// update server: get/manifest.json, get/files/<path>, and with a launcher build
// get/version and get/morviklumo-setup.exe. Any web server can serve the tree
// as it is.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"

namespace lumo::publish {

struct Options {
  std::filesystem::path product;   // folder whose files make up the release
  std::filesystem::path out;       // the tree is written under out/get
  std::filesystem::path launcher;  // empty: no version document, no setup file
  std::string version;             // UTF-8 release label
  std::string entry;               // UTF-8 entry program path; may be empty
};

// Refuses a product the launcher would refuse (a path breaking its path rule,
// no file at all), symbolic links and anything but plain files and folders.
// Warnings (an entry that names no published file) go to `warnings`. Files are
// hashed from the very bytes copied; manifest.json is written last, so a tree
// that has one is complete.
Status publishTree(const Options& options, std::ostream& warnings);

// The command line without the program name, UTF-8. Returns the exit code:
// 0 on success, 2 on bad usage or when publishing fails; messages go to err.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace lumo::publish
