#include "update/digest.h"

#include <memory>

#include "base/fs.h"
#include "base/paths.h"
#include "base/stop.h"
#include "net/endpoint.h"
#include "net/http.h"
#include "release/path_rule.h"
#include "update/sha256.h"

namespace lumo {

namespace {
// Large reads take a file's bytes in few system calls; the up-to-date check
// holds one such buffer per thread.
constexpr std::size_t kHashBuffer = 512 * 1024;
constexpr std::size_t kTransferBuffer = 256 * 1024;
}  // namespace

Result<std::string> hashOf(const std::string& path) {
  LUMO_ASSIGN_OR_RETURN(DiskFile f, DiskFile::open(path, DiskFile::Mode::readThrough));
  Sha256 sha;
  // One buffer per thread for all its files: a fresh one this large comes
  // from the system each time and faults in page by page. Left unfilled, so
  // the pages small files never reach are never touched.
  thread_local const std::unique_ptr<char[]> buf =
      std::make_unique_for_overwrite<char[]>(kHashBuffer);
  for (;;) {
    auto n = f.read(buf.get(), kHashBuffer);
    if (!n.ok()) return wrap(path, n.error());
    if (*n == 0) break;
    sha.update(buf.get(), *n);
  }
  return toHex(sha.finish());
}

Result<bool> hasContent(const std::string& path, std::int64_t size,
                        const std::function<Result<std::string>()>& expectedDigest) {
  LUMO_ASSIGN_OR_RETURN(const FileInfo info, statPath(path));
  if (info.isDir || info.size != size) return false;
  LUMO_ASSIGN_OR_RETURN(const std::string expected, expectedDigest());
  LUMO_ASSIGN_OR_RETURN(const std::string actual, hashOf(path));
  return actual == expected;
}

bool matches(const std::string& target, const file& f) {
  auto same = hasContent(target, f.size, [&]() -> Result<std::string> { return f.sha256; });
  return same.ok() && *same;
}

Status fetchVerified(const VerifiedFetch& job) {
  // Declared first so that the reply is closed last, on every way out.
  LUMO_ASSIGN_OR_RETURN(const auto reply,
                        httpGetOk(job.url, job.timeout, BodyReading::ahead, job.stop));
  LUMO_ASSIGN_OR_RETURN(
      DiskFile out,
      DiskFile::open(job.dest, job.renameTo.empty() ? DiskFile::Mode::createTruncate
                                                    : DiskFile::Mode::createToRename));

  // The reply receives the next piece while this one is written and hashed
  // (read_ahead.h).
  Sha256 sha;
  Status failed;
  // Unfilled: zeroing it would cost more than a small file's whole transfer.
  const auto buf = std::make_unique_for_overwrite<char[]>(kTransferBuffer);
  for (;;) {
    auto n = reply->read(buf.get(), kTransferBuffer);
    if (!n.ok()) {
      failed = n.error();
      break;
    }
    if (*n == 0) break;
    if (Status s = out.write(buf.get(), *n); s.failed()) {
      failed = job.nameDestInWriteErrors ? Status(wrap("не записать " + job.dest, s.error()))
                                         : std::move(s);
      break;
    }
    sha.update(buf.get(), *n);
    if (job.onBytes) job.onBytes(static_cast<std::int64_t>(*n));
  }
  if (failed.ok() && toHex(sha.finish()) != job.expected) {
    failed = Error("отпечаток не совпал", ErrorKind::digestMismatch);
  } else if (failed.ok() && !job.renameTo.empty()) {
    // A refused rename is not the transfer's failure: the verified file stays
    // under its own name.
    Status renamed = out.renameOver(job.renameTo);
    (void)out.close();
    return renamed;
  }
  // Closing is tidy-up: the data is written or the transfer has failed already.
  (void)out.close();
  if (failed.failed() && job.removeOnFailure && !isStopRequest(failed.error()))
    (void)removeFile(job.dest);
  return failed;
}

Status download(const std::string& relay, const std::string& appDir, const file& f,
                const ProgressCallback& onBytes, std::stop_token stop) {
  const std::string target = localTargetPath(appDir, f.path);
  LUMO_RETURN_IF_FAILED(makeDirs(parentDir(target)));
  const std::string part = target + ".part";
  if (Status s = fetchVerified({.url = fileURL(relay, f.path),
                                .timeout = kFileTimeout,
                                .dest = part,
                                .expected = f.sha256,
                                .onBytes = onBytes,
                                .removeOnFailure = true,
                                .stop = std::move(stop),
                                .renameTo = target});
      s.failed())
    return s;
  return {};
}

}  // namespace lumo
