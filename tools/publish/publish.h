// Turns a product folder into the static tree the launcher reads from its
// update server: get/manifest.json, get/files/<path>, and with a launcher build
// get/version and get/morviklumo-setup.exe. Any web server can serve the tree
// as it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "publish/signing.h"
#include "release/document_stamp.h"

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
  // Days the documents hold from the publish on (their `expires`); 0: for ever.
  int validDays = 0;
  // The publish's time, UTC seconds since 1970: it numbers the publish and
  // starts the days. None: the system clock; tests give one.
  std::optional<std::int64_t> publishedAt = {};
};

// Re-signing the documents a tree holds, for a schedule: the manifest and the
// version document get the next sequence and a new expiry, their files stay.
struct ResignOptions {
  std::filesystem::path out;                    // the tree is out/get
  std::vector<std::filesystem::path> signKeys;  // at least one
  passwordSource password = {};
  int validDays = 0;                             // as in Options
  std::optional<std::int64_t> publishedAt = {};  // as in Options
};

// What one publish did.
struct Outcome {
  std::size_t files = 0;    // files in the release
  std::size_t written = 0;  // of them, new or changed since the tree's last release
  std::size_t removed = 0;  // files of earlier releases taken out of the tree
  std::int64_t bytes = 0;   // the release's size
  DocumentStamp stamp;      // what its documents carry (the type aside)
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
//
// Each document carries a stamp (release/document_stamp.h): its type, the
// sequence of the publish, the larger of the tree's last sequence plus one and
// the publish's time, so that neither a clock set back nor a move to a new
// tree numbers a publish below the last, and with validDays its expiry.
// Launchers without release keys pass over it.
Status publishTree(const Options& options, std::ostream& warnings, Outcome* outcome = nullptr);

// Signs out/get/manifest.json and, when the tree has one, out/get/version
// again with the next sequence and, with validDays, a new expiry, each
// document followed by its signature file, both in replacing renames; no file
// of the release is touched. Refuses, before anything is written, a tree
// without a manifest, a document the launcher could not read, and a document
// whose current signature file no given key verifies: only what these keys
// signed is signed again. `outcome` gets the stamp; its counts stay 0.
Status resignTree(const ResignOptions& options, Outcome* outcome = nullptr);

// The command line without the program name, UTF-8. Messages go to err, the
// summary to out, and progress, when `progress` is given (a terminal), to it.
// Returns the exit code: 0 published (or re-signed, with --resign), 1 release
// refused or not written, 2 wrong usage.
// Passwords of encrypted keys come from `password`.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::ostream* progress = nullptr, const passwordSource& password = {});

}  // namespace lumo::publish
