// The download of one release file, as a receiving thread of the
// synchronisation runs it: into the partial file beside the target, hashed as
// it arrives, bounded by the listed size, and continued where an earlier
// attempt was cut when the server allows it (range_reply.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "release/manifest.h"
#include "update/resume_journal.h"

namespace lumo {

struct FileDownload {
  std::string relay{};
  std::string appDir{};
  file f{};
  // The data folder's record of partial files; without one nothing is
  // continued or kept for later.
  std::shared_ptr<ResumeJournal> journal{};
};

// What a download reports and asks while it runs.
struct FileProgress {
  // The partial file holds this many bytes now (may be empty).
  std::function<void(std::int64_t bytesInFile)> reached{};
  // Why to give up before the next read, if at all (may be empty): a stop, or
  // another file's failure.
  std::function<Status()> interruption{};
};

// Fetches "/get/files/" + f.path into "<target>.part" and renames the partial
// file over the target in one step (a read-only target too) only when the
// digest of all its bytes equals f.sha256; when the rename fails the old
// target stays as it was and the partial file beside it. Folders created for
// the target stay whatever happens.
//
// A partial file that an earlier attempt left under a validator is continued:
// the rest is asked for with a range request conditional on that validator,
// and a reply with exactly the rest has the kept bytes hashed again from the
// partial file and reported at once before the body is appended; a whole
// body replaces them; any other answer to the range (416, another range)
// drops them and asks once more plainly. A body that can be continued later
// (resumeValidator) has its validator recorded before its first byte is
// written.
//
// The partial file is kept when the download is interrupted or the transfer
// breaks (time-out included) after a reply that can be continued, for the next
// attempt; it is deleted, with its validator, after a write failure, a body
// longer than f.size ("ответ длиннее файла: больше N байт") or a digest that
// differs ("отпечаток не совпал"). Other errors: the transport's, "сервер
// ответил %s" for a status other than 200 (206 to a range request), the
// partial file's open, read or write error.
Status downloadFile(const FileDownload& job, const FileProgress& progress = {});

}  // namespace lumo
