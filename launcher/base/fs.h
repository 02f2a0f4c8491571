// The file-system operations the launcher needs, on the wide Win32 API with
// UTF-8 paths. Every handle is owned; every failure comes back as an Error with
// the system's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/handle.h"

namespace lumo {

struct FileInfo {
  bool isDir = false;
  bool isLink = false;  // a symbolic link or junction (a reparse point)
  std::int64_t size = 0;
};

// The form of a path that the wide file functions get: the path as it is while
// it is short enough for the plain form, the extended-length form (made full
// against the current folder when it is relative) beyond that. Messages and
// the log keep the path as given; only the system sees this form.
std::wstring systemPath(std::string_view path);

// Metadata of the entry itself; a link is described, not followed.
Result<FileInfo> statPath(std::string_view path);
// Any file-system entry counts; a failed query counts as missing.
bool pathExists(std::string_view path);

// Creates the folder and every missing parent; an existing folder is success.
Status makeDirs(std::string_view path);

Result<std::string> readFile(std::string_view path);
// Creates or truncates, then writes everything.
Status writeFile(std::string_view path, std::string_view bytes);
// What writeFileReplacing does when its rename is refused because another
// program holds the target open (Windows refuses to rename over an open file,
// whatever sharing its holder allows).
enum class WhenHeld {
  fail,          // report the refusal; the old file stays as it was
  writeInPlace,  // create-or-truncate the target and write it instead
};
// Writes beside the target under a temporary name, then renames over it, so a
// failure part-way leaves the old file as it was and a reader never sees a
// half-written one. The temporary file never outlives the call.
Status writeFileReplacing(std::string_view path, std::string_view bytes,
                          WhenHeld whenHeld = WhenHeld::fail);
// The same for a file too large to build in memory first: produce calls put
// for each piece in order and returns put's first failure.
using PiecesProducer = std::function<Status(const std::function<Status(std::string_view)>& put)>;
Status writeFileReplacing(std::string_view path, const PiecesProducer& produce);
// For the few small records nothing could rebuild: writeFileReplacing whose
// temporary file is created with the given security descriptor (null: the
// rights the folder passes on), forced to the disk, and renamed over the
// target with write-through, so after a power cut the name holds the old bytes
// or the new ones, never an empty file.
Status writeFileDurably(std::string_view path, std::string_view bytes,
                        PSECURITY_DESCRIPTOR descriptor = nullptr);
// Opens for appending (creating the file) and writes the bytes in one call.
Status appendFile(std::string_view path, std::string_view bytes);

// One rename that replaces the target, clearing a read-only target's attribute
// first. The target is never deleted separately, so a failed rename leaves it.
Status replaceFile(std::string_view from, std::string_view to);
// replaceFile that returns only once the rename has reached the disk.
Status replaceFileDurably(std::string_view from, std::string_view to);
// Forces the file's written data to the disk (FlushFileBuffers), so a rename
// that follows can never name an empty or partly written file after a power
// cut. Costly: meant for the few files nothing could repair.
Status flushToDisk(std::string_view path);
// Deletes a file, a read-only one too.
Status removeFile(std::string_view path);
// Deletes an empty folder, or a link to a folder as a link; read-only ones too.
Status removeDir(std::string_view path);

// Renames what h names (opened with DELETE access) to `to`, through that handle:
// the object opened moves, whatever its old path names by now. Without
// replace, anything already at `to` makes it fail with an error of kind
// alreadyExists. from names it in the error.
Status renameOpened(HANDLE h, std::string_view from, std::string_view to, bool replace);

// The path of what h names as the system resolves it: full, links in the way
// resolved, long names, the extended form ("\\?\C:\...").
Result<std::string> finalPath(HANDLE h);

// Full path of the running executable.
Result<std::string> exePath();

// An environment variable; empty when unset.
std::string getEnv(std::string_view name);

// An open file on disk, closed on destruction.
class DiskFile {
 public:
  enum class Mode {
    read,              // existing file, read only
    readThrough,       // read, once from start to end: the system reads ahead
    createTruncate,    // read and write; created or truncated
    createToRename,    // createTruncate, and the open file may be renamed (renameOver)
    continueToRename,  // as createToRename, but an existing file, kept as it is
    createNew,         // write; fails when anything exists at the path
    // read, shared for reading and deletion only: while it is open nobody can
    // write the file, and it can still be renamed or deleted
    readHeld,
  };
  // The two modes for renaming share reading only: another process (a second
  // launcher) can neither write into such a file nor delete or rename it while
  // it is open, so the bytes renamed into place are the bytes this one wrote.
  static Result<DiskFile> open(std::string_view path, Mode mode);

  // Bytes read; 0 at the end of the file.
  Result<std::size_t> read(void* buf, std::size_t n);
  // Everything from the current position to the end.
  Result<std::string> readToEnd();
  // The name the system gives the open file, in its NT form
  // ("\Device\HarddiskVolume3\…") and as it was opened: where the file is
  // now, whatever was done to its path since.
  Result<std::string> systemName() const;
  // Writes all n bytes.
  Status write(const void* buf, std::size_t n);
  // The file's length now.
  Result<std::int64_t> size();
  // Ends the file at size bytes (0 empties it) and goes on from there.
  Status truncateTo(std::int64_t size);
  // For a file opened with createToRename: renames it, still open, over the
  // target in one step, as replaceFile does. Renaming the open file spares
  // opening it again by name for every download and every status record
  // (docs/performance.md counts the calls saved). On failure the file
  // keeps its name and the target is untouched; a refusal for want of rights
  // or because another program holds the target is of kind denied.
  Status renameOver(std::string_view to);
  Status close();

 private:
  DiskFile(UniqueFile h, std::string_view path) : h_(std::move(h)), path_(path) {}
  UniqueFile h_;
  std::string path_;  // for messages
};

}  // namespace lumo
