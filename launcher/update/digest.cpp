#include "update/digest.h"

#include <memory>
#include <vector>

#include "update/endpoint.h"
#include "base/fs.h"
#include "update/http.h"
#include "base/paths.h"
#include "update/sha256.h"

namespace lumo {

namespace {
constexpr std::size_t kHashBuffer = 64 * 1024;
constexpr std::size_t kTransferBuffer = 256 * 1024;
}  // namespace

Result<std::string> hashOf(const std::string& path) {
  auto f = DiskFile::open(path, DiskFile::Mode::read);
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

bool matches(const std::string& target, const file& f) {
  auto info = statPath(target);
  if (!info || info->isDir || info->size != f.size) return false;
  auto digest = hashOf(target);
  return digest && *digest == f.sha256;
}

Status download(const std::string& relay, const std::string& appDir, const file& f,
                const progressCallback& onBytes) {
  const std::string target = localTargetPath(appDir, f.path);
  if (Status s = makeDirs(parentDir(target))) return s;

  // Declared first so that the reply is closed last, on every way out.
  auto reply = httpGetOk(fileURL(relay, f.path), kFileTimeout);
  if (!reply) return reply.error();

  const std::string part = target + ".part";
  auto out = DiskFile::open(part, DiskFile::Mode::createTruncate);
  if (!out) return out.error();

  Sha256 sha;
  std::vector<char> buf(kTransferBuffer);
  for (;;) {
    auto n = (*reply)->read(buf.data(), buf.size());
    if (!n) {
      (void)out->close();
      (void)removeFile(part);
      return n.error();
    }
    if (*n == 0) break;
    if (Status s = out->write(buf.data(), *n)) {
      (void)out->close();
      (void)removeFile(part);
      return s;
    }
    sha.update(buf.data(), *n);
    if (onBytes) onBytes(static_cast<std::int64_t>(*n));
  }
  (void)out->close();

  if (toHex(sha.finish()) != f.sha256) {
    (void)removeFile(part);
    return Error("отпечаток не совпал");
  }
  return replaceFile(part, target);
}

}  // namespace lumo
