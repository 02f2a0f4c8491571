#include "update/digest.h"

#include <memory>

#include "base/stop.h"
#include "update/body_bound.h"

namespace lumo {

namespace {
// Large reads take a file's bytes in few system calls; the up-to-date check
// holds one such buffer per thread. A body is read in pieces of at most a
// half of it.
constexpr std::size_t kThreadBuffer = 512 * 1024;
constexpr std::size_t kTransferPiece = 256 * 1024;
}  // namespace

std::span<char> threadBuffer() {
  thread_local const std::unique_ptr<char[]> buf =
      std::make_unique_for_overwrite<char[]>(kThreadBuffer);
  return {buf.get(), kThreadBuffer};
}

Result<std::string> hashOf(const std::string& path) {
  LUMO_ASSIGN_OR_RETURN(DiskFile f, DiskFile::open(path, DiskFile::Mode::readThrough));
  Sha256 sha;
  const std::span<char> buf = threadBuffer();
  for (;;) {
    auto n = f.read(buf.data(), buf.size());
    if (!n.ok()) return wrap(path, n.error());
    if (*n == 0) break;
    sha.update(buf.data(), *n);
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

BodyCopy copyBody(HttpReply& reply, DiskFile& out, Sha256& sha, const CopyLimits& limits) {
  const std::span<char> buf = threadBuffer().first(kTransferPiece);
  BodyCopy copy{.held = limits.held};
  for (;;) {
    if (limits.interruption)
      if (Status why = limits.interruption(); why.failed())
        return {CopyEnd::interrupted, std::move(why), copy.held};
    auto n = reply.read(buf.data(), buf.size());
    if (!n.ok()) {
      // A stop request comes this way from a reply read ahead.
      const CopyEnd end = isStopRequest(n.error()) ? CopyEnd::interrupted : CopyEnd::readFailed;
      return {end, n.error(), copy.held};
    }
    if (*n == 0) return copy;
    if (Status past = checkBodyBound(copy.held, *n, limits.bound); past.failed())
      return {CopyEnd::tooLong, std::move(past), copy.held};
    if (Status s = out.write(buf.data(), *n); s.failed()) {
      if (!limits.nameInWriteErrors.empty())
        s = Status(wrap("не записать " + limits.nameInWriteErrors, s.error()));
      return {CopyEnd::writeFailed, std::move(s), copy.held};
    }
    sha.update(buf.data(), *n);
    copy.held += static_cast<std::int64_t>(*n);
    if (limits.copied) limits.copied(copy.held, *n);
  }
}

Status fetchVerified(const VerifiedFetch& job) {
  // Declared first so that the reply is closed last, on every way out.
  LUMO_ASSIGN_OR_RETURN(const auto reply,
                        httpGetOk(job.url, job.timeout, BodyReading::ahead, job.stop));
  LUMO_ASSIGN_OR_RETURN(DiskFile out, DiskFile::open(job.dest, DiskFile::Mode::createTruncate));

  // The reply receives the next piece while this one is written and hashed
  // (read_ahead.h).
  Sha256 sha;
  CopyLimits limits{.bound = job.maxBytes,
                    .nameInWriteErrors = job.nameDestInWriteErrors ? job.dest : std::string()};
  if (job.onBytes)
    limits.copied = [&](std::int64_t, std::size_t n) { job.onBytes(static_cast<std::int64_t>(n)); };
  BodyCopy copy = copyBody(*reply, out, sha, limits);
  // Closing is tidy-up: the data is written or the transfer has failed already.
  (void)out.close();
  if (copy.error.failed()) return copy.error;
  if (toHex(sha.finish()) != job.expected)
    return Error("отпечаток не совпал", ErrorKind::digestMismatch);
  return {};
}

}  // namespace lumo
