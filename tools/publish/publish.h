// Turns a product folder into the static tree the launcher reads from its
// update server: get/manifest.json, get/files/<path>, and with a launcher build
// get/version and get/morviklumo-setup.exe. Any web server can serve the tree
// as it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "publish/signing.h"

namespace lumo::publish {

struct Options {
  std::filesystem::path product;   // folder whose files make up the release
  std::filesystem::path out;       // the tree is written under out/get
  std::filesystem::path launcher;  // empty: no version document, no setup file
  std::string version;             // UTF-8 release label
  std::string entry;               // UTF-8 entry program path; may be empty
  // Called while the release's bytes are read: bytes done so far, of total.
  // May be empty.
  std::function<void(std::int64_t done, std::int64_t total)> progress;
  // Private keys that sign the manifest and the version document
  // (get/manifest.json.sig, get/version.sig); none: no signature files.
  std::vector<std::filesystem::path> signKeys = {};
  // Passwords of encrypted keys; may be empty when none is encrypted.
  passwordSource password = {};
};

// What one publish did.
struct Outcome {
  std::size_t files = 0;    // files in the release
  std::size_t written = 0;  // of them, new or changed since the tree's last release
  std::size_t removed = 0;  // files of earlier releases taken out of the tree
  std::int64_t bytes = 0;   // the release's size
};

// What can be told from the options alone, before any file is read: the
// product is a folder, the launcher a file, the product and output folders do
// not lie inside each other.
Status checkOptions(const Options& options);

// Publishes the release into out/get, which afterwards holds exactly it: files
// of earlier releases that this one drops are removed, and anything else under
// out/get too. Refuses, before anything is written, a product the launcher
// would refuse or could not keep apart on Windows: a path breaking its path
// rule, two paths that differ only in letter case, a name that is not UTF-8,
// no file at all; and symbolic links and anything but plain files and folders.
// An existing out/get that is not such a tree is refused as well, so that a
// wrong --out never empties a folder.
//
// Every file goes in by a rename that replaces its previous version, and an
// unchanged file is left as it was. Files come first, manifest.json last, and
// files the release drops are removed only after that, so a client reading
// the manifest finds each file it lists. A failure leaves the previous
// manifest in place. Warnings (an entry that names no published file) go to
// `warnings`.
//
// With signing keys each document is followed by its signature file, in the
// same kind of replacing rename; a launcher build whose release keys verify
// none of the signatures is refused before anything is written.
Status publishTree(const Options& options, std::ostream& warnings, Outcome* outcome = nullptr);

// The command line without the program name, UTF-8. Messages go to err, the
// summary to out, and progress, when `progress` is given (a terminal), to it.
// Returns the exit code: 0 published, 1 release refused or not written, 2 wrong
// usage.
// Passwords of encrypted keys come from `password`.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::ostream* progress = nullptr, const passwordSource& password = {});

}  // namespace lumo::publish
