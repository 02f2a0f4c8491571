#include "update/digest.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "base/paths.h"
#include "update/endpoint.h"
#include "update/http.h"
#include "update/sha256.h"

namespace lumo {

namespace {
// Large reads cost fewer system calls (each one dear under Wine); the
// up-to-date check holds one such buffer per thread.
constexpr std::size_t kHashBuffer = 512 * 1024;
constexpr std::size_t kTransferBuffer = 256 * 1024;
// Writes and hashes the pieces of one reply on a thread of its own while the
// next piece is received: two buffers, one writer, the pieces in their order.
// The caller hands over a piece only after the previous one was taken care of
// (put waits for it), so the buffer being received into is never the one
// being written.
class pieceWriter {
 public:
  using Job = std::function<Status(const char*, std::size_t)>;
  // Throws std::system_error when no thread can be started.
  explicit pieceWriter(Job job) : job_(std::move(job)), thread_([this] { loop(); }) {}
  pieceWriter(const pieceWriter&) = delete;
  pieceWriter& operator=(const pieceWriter&) = delete;
  ~pieceWriter() {
    {
      std::lock_guard lock(mu_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Waits for the previous piece; hands this one over unless a write has
  // failed, whose error it then returns. The bytes must stay until the next
  // put or finish returns.
  Status put(const char* data, std::size_t n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return !busy_; });
    if (failed_) return failed_;
    data_ = data;
    size_ = n;
    busy_ = true;
    changed_.notify_all();
    return {};
  }

  // Waits for the last piece; the first write's error, if any.
  Status finish() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return !busy_; });
    return failed_;
  }

 private:
  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      changed_.wait(lock, [this] { return busy_ || quit_; });
      if (!busy_) return;
      if (!failed_) {
        const char* data = data_;
        const std::size_t n = size_;
        lock.unlock();
        Status s = job_(data, n);
        lock.lock();
        failed_ = std::move(s);
      }
      busy_ = false;
      changed_.notify_all();
    }
  }

  Job job_;
  std::mutex mu_;
  std::condition_variable changed_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool busy_ = false;
  bool quit_ = false;
  Status failed_;
  std::thread thread_;  // last: started once everything it uses exists
};

}  // namespace

Result<std::string> hashOf(const std::string& path) {
  auto f = DiskFile::open(path, DiskFile::Mode::readThrough);
  if (!f) return f.error();
  Sha256 sha;
  std::vector<char> buf(kHashBuffer);
  for (;;) {
    auto n = f->read(buf.data(), buf.size());
    if (!n) return wrap(path, n.error());
    if (*n == 0) break;
    sha.update(buf.data(), *n);
  }
  return toHex(sha.finish());
}

Result<bool> hasContent(const std::string& path, std::int64_t size,
                        const std::function<Result<std::string>()>& expectedDigest) {
  auto info = statPath(path);
  if (!info) return info.error();
  if (info->isDir || info->size != size) return false;
  auto expected = expectedDigest();
  if (!expected) return expected.error();
  auto actual = hashOf(path);
  if (!actual) return actual.error();
  return *actual == *expected;
}

bool matches(const std::string& target, const file& f) {
  auto same = hasContent(target, f.size, [&]() -> Result<std::string> { return f.sha256; });
  return same && *same;
}

Status fetchVerified(const verifiedFetch& job) {
  // Declared first so that the reply is closed last, on every way out.
  auto reply = httpGetOk(job.url, job.timeout);
  if (!reply) return reply.error();
  auto out = DiskFile::open(job.dest, DiskFile::Mode::createTruncate);
  if (!out) return out.error();

  Sha256 sha;
  auto writePiece = [&](const char* data, std::size_t n) -> Status {
    if (Status s = out->write(data, n))
      return job.nameDestInWriteErrors ? Status(wrap("write " + job.dest, *s)) : std::move(s);
    sha.update(data, n);
    return {};
  };
  // A body that fits one buffer is written on this thread; a longer one gets
  // the writer with its second piece, and the receiving never waits for the
  // disk or the digest.
  std::optional<pieceWriter> writer;
  bool overlap = true;
  Status failed;
  std::vector<char> bufs[2] = {std::vector<char>(kTransferBuffer), std::vector<char>()};
  for (std::size_t piece = 0;; ++piece) {
    std::vector<char>& buf = bufs[piece % 2];
    if (buf.empty()) buf.resize(kTransferBuffer);
    auto n = (*reply)->read(buf.data(), buf.size());
    if (!n) {
      failed = n.error();
      break;
    }
    if (*n == 0) break;
    if (piece == 1 && overlap) {
      try {
        writer.emplace(writePiece);
      } catch (const std::system_error&) {
        overlap = false;
      }
    }
    if (Status s = writer ? writer->put(buf.data(), *n) : writePiece(buf.data(), *n)) {
      failed = std::move(s);
      break;
    }
    if (job.onBytes) job.onBytes(static_cast<std::int64_t>(*n));
  }
  if (writer) {
    if (Status s = writer->finish(); s && !failed) failed = std::move(s);
    writer.reset();
  }
  // Closing is tidy-up: the data is written or the transfer has failed already.
  (void)out->close();
  if (!failed && toHex(sha.finish()) != job.expected) failed = Error("отпечаток не совпал");
  if (failed && job.removeOnFailure) (void)removeFile(job.dest);
  return failed;
}

Status download(const std::string& relay, const std::string& appDir, const file& f,
                const progressCallback& onBytes) {
  const std::string target = localTargetPath(appDir, f.path);
  if (Status s = makeDirs(parentDir(target))) return s;
  const std::string part = target + ".part";
  if (Status s = fetchVerified({.url = fileURL(relay, f.path),
                                .timeout = kFileTimeout,
                                .dest = part,
                                .expected = f.sha256,
                                .onBytes = onBytes,
                                .removeOnFailure = true}))
    return s;
  return replaceFile(part, target);
}

}  // namespace lumo
