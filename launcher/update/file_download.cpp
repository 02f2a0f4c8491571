/*
 * Brings one release file into the application folder through a partial file beside it, which
 * replaces the target only once its digest agrees. When the journal holds a validator for the file
 * and a usable partial file exists, the download asks for the remaining bytes only; otherwise it
 * asks for the whole file. Both ways end in receive, which hashes, writes and decides whether the
 * partial file is kept for a later attempt or dropped. The journal entry and the partial file
 * belong together: bytes without a validator are not continued.
 */
#include "update/file_download.h"

#include <memory>
#include <optional>

#include "base/paths.h"
#include "net/endpoint.h"
#include "net/http.h"
#include "release/path_rule.h"
#include "update/digest.h"
#include "update/kept_paths.h"
#include "update/range_reply.h"

namespace lumo {

namespace {

// One attempt at one file. It keeps references to the job and the progress callbacks, so both must
// outlive it.
class FileFetch {
 public:
  FileFetch(const FileDownload& job, const FileProgress& progress)
      : job_(job),
        progress_(progress),
        target_(localTargetPath(job.appDir, job.f.path)),
        part_(target_ + ".part"),
        key_(keptKey(job.f.path)),
        url_(fileURL(job.relay, job.f.path)) {}

  Status run() {
    LUMO_RETURN_IF_FAILED(makeDirs(parentDir(target_)));
    if (auto kept = keptPartial()) {
      // The validator goes along as the range's condition, so that bytes of a changed file are not
      // appended to the old ones.
      LUMO_ASSIGN_OR_RETURN(const std::unique_ptr<HttpReply> reply,
                            httpGet(url_, kFileTimeout, BodyReading::inReader, {},
                                    {.rangeFrom = kept->held, .ifRange = kept->validator}));
      HttpReply& r = *reply;
      switch (judgeRangeReply(r.status(), r.headers().contentRange, kept->held, job_.f.size)) {
        case RangeAnswer::append: return receive(r, std::move(kept->file), kept->held);
        case RangeAnswer::whole:
          // The reply brings the file from its first byte, so the kept bytes must go before any
          // are written; the open file is used again and held restarts at 0.
          LUMO_RETURN_IF_FAILED(kept->file.truncateTo(0));
          return receive(r, std::move(kept->file), 0);
        case RangeAnswer::startOver:
          (void)kept->file.close();
          // With the partial file and its validator gone, control leaves the switch and falls
          // through to the plain request below.
          drop();
          break;
        case RangeAnswer::refused: return statusError(r);
      }
    }
    // Read on this thread: it is the download's own, and a thread receiving
    // ahead would be a second thread and ring for every file in flight.
    LUMO_ASSIGN_OR_RETURN(const std::unique_ptr<HttpReply> reply,
                          httpGetOk(url_, kFileTimeout, BodyReading::inReader));
    // Opened only after the request succeeded, so a refused request creates no partial file.
    LUMO_ASSIGN_OR_RETURN(DiskFile out, DiskFile::open(part_, DiskFile::Mode::createToRename));
    return receive(*reply, std::move(out), 0);
  }

 private:
  struct Kept {
    DiskFile file;
    std::int64_t held;
    std::string validator;
  };

  // The partial file an earlier attempt left under a validator, held from
  // here on, when it has some of the file and not all.
  std::optional<Kept> keptPartial() {
    if (!job_.journal) return std::nullopt;
    auto validator = job_.journal->validatorOf(key_);
    if (!validator) return std::nullopt;
    auto file = DiskFile::open(part_, DiskFile::Mode::continueToRename);
    if (!file.ok()) return std::nullopt;
    auto held = file->size();
    // An empty partial file has nothing to continue, and one as long as the listed size leaves no
    // range to ask for. With a size of 1000, 1 to 999 held bytes qualify.
    if (!held.ok() || *held <= 0 || *held >= job_.f.size) return std::nullopt;
    return Kept{std::move(*file), *held, std::move(*validator)};
  }

  // The kept bytes through the digest, from the partial file's start.
  static Status rehash(DiskFile& file, std::int64_t held, Sha256& sha) {
    // The digest must cover the whole file, and the hash state of the earlier attempt is gone, so
    // the kept bytes are read again. Each read is limited to what is left, so exactly held bytes
    // are hashed.
    const std::span<char> buf = threadBuffer();
    for (std::int64_t left = held; left > 0;) {
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, std::ssize(buf)));
      LUMO_ASSIGN_OR_RETURN(const std::size_t n, file.read(buf.data(), want));
      // Without this check a file that shrank after it was measured would keep the loop running
      // forever, since left would no longer fall.
      if (n == 0) return Error("не прочитать частичный файл: он короче, чем был");
      sha.update(buf.data(), n);
      left -= static_cast<std::int64_t>(n);
    }
    return {};
  }

  // Takes over the open partial file, with held bytes in it that the reply continues; 0 means the
  // reply starts at the first byte.
  Status receive(HttpReply& reply, DiskFile out, std::int64_t held) {
    Sha256 sha;
    if (held > 0) {
      if (Status s = rehash(out, held, sha); s.failed()) return dropAfter(out, s);
      // Reports the kept bytes at once, so progress starts from them rather than from the first
      // new piece.
      if (progress_.reached) progress_.reached(held);
    }
    const auto validator = resumeValidator(reply.headers());
    if (job_.journal) {
      // Stored before the copy begins, so that bytes left by a transfer cut short already have
      // their validator. A reply without one removes the old entry, which no longer describes what
      // is being written.
      if (validator) job_.journal->remember(key_, *validator);
      else job_.journal->forget(key_);
    }
    // The bound is the listed size of the whole file and held counts towards it: with 400 of 1000
    // bytes kept, at most 600 more are taken.
    CopyLimits limits{.held = held, .bound = job_.f.size, .interruption = progress_.interruption};
    if (progress_.reached)
      limits.copied = [this](std::int64_t now, std::size_t) { progress_.reached(now); };
    BodyCopy copy = copyBody(reply, out, sha, limits);
    switch (copy.end) {
      case CopyEnd::complete: break;
      // An interruption is no fault of the bytes, so the partial file stays; whether it can be
      // continued depends on the journal entry made above.
      case CopyEnd::interrupted: (void)out.close(); return copy.error;
      case CopyEnd::readFailed:
        // Kept for the next attempt when it can continue them.
        if (validator && job_.journal) {
          (void)out.close();
          return copy.error;
        }
        return dropAfter(out, copy.error);
      case CopyEnd::writeFailed:
      case CopyEnd::tooLong: return dropAfter(out, copy.error);
    }
    // Covers kept and new bytes together, and also catches a body that ended short of the listed
    // size, which copyBody reports as complete.
    if (toHex(sha.finish()) != job_.f.sha256)
      return dropAfter(out, Error("отпечаток не совпал", ErrorKind::digestMismatch));
    Status renamed = out.renameOver(target_);
    (void)out.close();
    // Forgotten only after the rename succeeded, when no partial file is left for the validator to
    // describe.
    if (renamed.ok() && job_.journal) job_.journal->forget(key_);
    return renamed;
  }

  // The partial file and its validator deleted; failures are tidy-up.
  void drop() {
    (void)removeFile(part_);
    if (job_.journal) job_.journal->forget(key_);
  }
  // Closes the file before deleting it and returns the cause unchanged, so a failed clean-up never
  // hides why the download failed.
  Status dropAfter(DiskFile& out, Status why) {
    (void)out.close();
    drop();
    return why;
  }

  const FileDownload& job_;
  const FileProgress& progress_;
  // The order of declaration matters: members are initialised in it, and part_ is built from
  // target_.
  const std::string target_, part_, key_, url_;
};

}  // namespace

Status downloadFile(const FileDownload& job, const FileProgress& progress) {
  return FileFetch(job, progress).run();
}

}  // namespace lumo
