#include "selfmanage/selfmanage.h"

#include "base/fs.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "base/stop.h"
#include "net/endpoint.h"
#include "net/http.h"
#include "net/server_addresses.h"
#include "records/report.h"
#include "release/document_stamp.h"
#include "release/version_doc.h"
#include "update/accepted_sequences.h"
#include "update/digest.h"
#include "update/release_keys.h"
#include "update/sha256.h"
#include "update/signature.h"

namespace lumo {

namespace {

// The version document is a few hundred bytes; only its first JSON value
// matters, so anything past this much is never looked at.
constexpr std::size_t kVersionReadLimit = 1 << 20;

// Whether a launcher build checks signatures; a file that is no readable
// program (a damaged installed copy, say) does not.
bool checksSignaturesOf(std::string_view image) {
  auto checks = checksSignatures(image);
  return checks.ok() && checks.value();
}

// The stamp of a version document whose signature verified, held to what the
// data folder records as accepted and recorded in turn.
Status acceptVersionDocument(const std::string& dataDir, std::string_view document) {
  auto stamp = readDocumentStamp(document);
  if (!stamp.ok()) return stamp.error();
  return acceptSignedDocument(DataFolder(dataDir), *stamp, DocumentType::version);
}

// Whether the installed launcher, which the service runs, checks signatures.
bool installedChecksSignatures(const std::string& installed) {
  auto image = readFile(installed);
  return image.ok() && checksSignaturesOf(image.value());
}

}  // namespace

// The installed launcher is the one file that is flushed to disk before its
// replacing rename, and renamed with write-through. After a power cut, a
// rename whose data never reached the disk can leave the name on an empty or
// partly written file. For the product's files that is repaired by digest at
// the next start, and the manifest copy and status file are rebuilt by the next
// run; but "morviklumo.exe" is what the shortcut and the service start, and a
// broken one cannot repair itself. Flushing every product file would make each
// install of thousands of files pay for protection their digests already give.
void settle(const std::string& dataDir, RunningImage running) {
  if (!running.opened()) return;
  if (running.identity().failed()) {
    DataFolder(dataDir).records().logf("загрузчик не установлен: %s не тот файл, что запущен: %v",
                                       running.path(), running.identity().error());
    return;
  }
  auto bytes = running.readAll();
  if (!bytes.ok()) return;
  const std::string installed = joinPath(dataDir, kInstalledName);
  // A failed comparison (typically: nothing installed yet) counts as a
  // difference and the copy is attempted.
  auto same = hasContent(installed, static_cast<std::int64_t>(bytes->size()),
                         [&] { return Result<std::string>(sha256Hex(*bytes)); });
  if (same.ok() && *same) return;
  // An old setup without keys run once would otherwise leave the service
  // running a launcher that installs whatever the server says. A setup with
  // keys still replaces it, whichever keys they are, so a machine that was
  // offline through a change of keys is mended by running the new setup.
  if (!checksSignaturesOf(*bytes) && installedChecksSignatures(installed)) {
    DataFolder(dataDir).records().logf("загрузчик с ключами подписи не заменён копией без них: %s",
                                       running.path());
    return;
  }
  const std::string partial = installed + ".part";
  if (writeFile(partial, *bytes).failed()) return;
  if (flushToDisk(partial).failed()) return;
  // One rename that replaces the target: the installed launcher is never
  // removed first, so when the rename fails (the file is running, say) the
  // data folder still has a launcher for the shortcut and the service.
  if (replaceFileDurably(partial, installed).failed()) return;
  DataFolder(dataDir).records().logf("загрузчик установлен: %s", installed);
}

Status fetchTo(const std::string& url, const std::string& dest, const std::string& expected,
               std::chrono::milliseconds timeout, std::stop_token stop) {
  return fetchVerified({.url = url,
                        .timeout = timeout,
                        .dest = dest,
                        .expected = expected,
                        .nameDestInWriteErrors = true,
                        .stop = std::move(stop)});
}

void selfUpdate(const std::string& relay, const std::string& dataDir, std::stop_token stop) {
  const std::string installed = joinPath(dataDir, kInstalledName);
  const std::string newCopy = joinPath(dataDir, kNewCopyName);
  const std::string oldCopy = joinPath(dataDir, kOldCopyName);

  if (!statPath(installed).ok()) return;
  if (pathExists(oldCopy)) (void)removeFile(oldCopy);

  // The version reply is read whatever its status: a server may publish the
  // document under any status and an error page simply fails to parse. Held
  // open until the step ends.
  auto reply =
      httpGet(endpointURL(relay, kVersionAddress), kManifestTimeout, BodyReading::ahead, stop);
  if (!reply.ok()) return;
  auto body = readUpTo(**reply, kVersionReadLimit);
  if (!body.ok()) return;
  auto published = parseVersionDocument(*body);
  if (!published.ok() || published->empty()) return;

  auto current = hashOf(installed);
  if (!current.ok() || *current == *published) return;

  // A keyed build acts only on a document its keys verify, and never swaps in
  // a build that could not verify the next one.
  const KeyRing& keys = builtInKeys();
  if (keys.enforced) {
    Sha256 hash;
    hash.update(*body);
    const Status signature =
        checkSignedDocument(relay, signatureAddress(kVersionAddress), hash.finish(), keys, stop);
    if (signature.failed() && isStopRequest(signature.error())) return;
    if (signature.failed()) {
      DataFolder(dataDir).records().logf("подпись документа версии не подтверждена: %v",
                                         signature.error());
      return;
    }
    if (Status accepted = acceptVersionDocument(dataDir, *body); accepted.failed()) {
      DataFolder(dataDir).records().logf("документ версии отклонён: %v", accepted.error());
      return;
    }
  }
  Status fetched =
      fetchTo(endpointURL(relay, setupAddress()), newCopy, *published, kFileTimeout, stop);
  if (fetched.failed() && isStopRequest(fetched.error())) {
    (void)removeFile(newCopy);
    return;
  }
  if (fetched.ok()) fetched = flushToDisk(newCopy);
  if (fetched.ok() && keys.enforced) fetched = checkBuildCarriesKeys(newCopy, keys);
  if (fetched.failed()) {
    DataFolder(dataDir).records().logf("себя обновить не вышло: %v", fetched.error());
    (void)removeFile(newCopy);
    return;
  }
  if (Status err = replaceFile(installed, oldCopy); err.failed()) {
    DataFolder(dataDir).records().logf("себя обновить не вышло: %v", err.error());
    (void)removeFile(newCopy);
    return;
  }
  if (Status err = replaceFileDurably(newCopy, installed); err.failed()) {
    // Put the previous launcher back before anything else; the verified new
    // copy stays for the next attempt to overwrite.
    (void)replaceFileDurably(oldCopy, installed);
    DataFolder(dataDir).records().logf("себя обновить не вышло: %v", err.error());
    return;
  }
  DataFolder(dataDir).records().logf(
      "загрузчик обновлён, новая версия заработает со следующего запуска");
}

}  // namespace lumo
