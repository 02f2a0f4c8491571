#include "selfmanage/selfmanage.h"

#include <optional>
#include <string>
#include <utility>

#include "base/fs.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "base/stop.h"
#include "net/endpoint.h"
#include "net/http.h"
#include "net/server_addresses.h"
#include "release/document_stamp.h"
#include "release/version_doc.h"
#include "update/accepted_sequences.h"
#include "update/body_bound.h"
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
Status acceptVersionDocument(const DataFolder& folder, std::string_view document) {
  LUMO_ASSIGN_OR_RETURN(const DocumentStamp stamp, readDocumentStamp(document));
  return acceptSignedDocument(folder, stamp, DocumentType::version);
}

// Whether the installed launcher, which the service runs, checks signatures.
bool installedChecksSignatures(const std::string& installed) {
  auto image = readFile(installed);
  return image.ok() && checksSignaturesOf(image.value());
}

// The version document the server publishes, read whatever the reply's
// status: a server may publish it under any status, and an error page simply
// fails to parse. None when there is no reply to read.
std::optional<std::string> versionDocument(const std::string& relay, const std::stop_token& stop) {
  auto reply =
      httpGet(endpointURL(relay, kVersionAddress), kManifestTimeout, BodyReading::ahead, stop);
  if (!reply.ok()) return std::nullopt;
  auto body = readUpTo(**reply, kVersionReadLimit);
  if (!body.ok()) return std::nullopt;
  return std::move(body.value());
}

// A keyed build acts only on a version document its keys verify and whose
// stamp the data folder's record of accepted documents takes: the end of the
// step when it does not, nothing when the document may be acted on.
std::optional<SelfUpdateEnd> refusedDocument(const std::string& relay, const DataFolder& folder,
                                             std::string_view document, const KeyRing& keys,
                                             const std::stop_token& stop) {
  Sha256 hash;
  hash.update(document);
  const Status signature =
      checkSignedDocument(relay, signatureAddress(kVersionAddress), hash.finish(), keys, stop);
  if (signature.failed() && isStopRequest(signature.error())) return SelfUpdateEnd{};
  if (signature.failed())
    return SelfUpdateEnd{SelfUpdateEvent::signatureRefused, signature.error()};
  if (Status accepted = acceptVersionDocument(folder, document); accepted.failed())
    return SelfUpdateEnd{SelfUpdateEvent::documentRefused, accepted.error()};
  return std::nullopt;
}

// Downloads the published build as the new copy, verified by its digest,
// flushed to disk and, for a keyed build, holding one of its keys (so that it
// can verify the next one). A failure may leave the new copy behind.
Status fetchNewCopy(const std::string& relay, const DataFolder& folder,
                    const PublishedBuild& published, const KeyRing& keys,
                    const std::stop_token& stop) {
  const std::string& newCopy = folder.newLauncher();
  // A body past the published size (or, without one, past any build's) ends
  // the download rather than filling the disk until the time-out.
  const std::int64_t bound = published.size >= 0 ? published.size : kBuildBodyBound;
  LUMO_RETURN_IF_FAILED(fetchTo(endpointURL(relay, setupAddress()), newCopy, published.sha256,
                                kFileTimeout, stop, bound));
  LUMO_RETURN_IF_FAILED(flushToDisk(newCopy));
  if (keys.enforced) LUMO_RETURN_IF_FAILED(checkBuildCarriesKeys(newCopy, keys));
  return {};
}

// Puts the new copy in the installed launcher's place, keeping the installed
// one as the old copy. When the new copy cannot take the place, the installed
// launcher is put back at once; the verified new copy then stays for the next
// attempt to overwrite.
Status swapNewCopyIn(const DataFolder& folder) {
  if (Status err = replaceFile(folder.installedLauncher(), folder.oldLauncher()); err.failed()) {
    (void)removeFile(folder.newLauncher());
    return err;
  }
  if (Status err = replaceFileDurably(folder.newLauncher(), folder.installedLauncher());
      err.failed()) {
    (void)replaceFileDurably(folder.oldLauncher(), folder.installedLauncher());
    return err;
  }
  return {};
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
SettleEnd settle(const DataFolder& folder, RunningImage running) {
  if (!running.opened()) return {};
  if (running.identity().failed())
    return {SettleEvent::notTheRunningFile, running.path(), running.identity().error()};
  auto bytes = running.readAll();
  if (!bytes.ok()) return {};
  const std::string& installed = folder.installedLauncher();
  // A failed comparison (typically: nothing installed yet) counts as a
  // difference and the copy is attempted.
  auto same = hasContent(installed, static_cast<std::int64_t>(bytes->size()),
                         [&] { return Result<std::string>(sha256Hex(*bytes)); });
  if (same.ok() && *same) return {};
  // An old setup without keys run once would otherwise leave the service
  // running a launcher that installs whatever the server says. A setup with
  // keys still replaces it, whichever keys they are, so a machine that was
  // offline through a change of keys is mended by running the new setup.
  if (!checksSignaturesOf(*bytes) && installedChecksSignatures(installed))
    return {SettleEvent::keysKept, running.path(), std::nullopt};
  const std::string partial = installed + ".part";
  if (writeFile(partial, *bytes).failed()) return {};
  if (flushToDisk(partial).failed()) return {};
  // One rename that replaces the target: the installed launcher is never
  // removed first, so when the rename fails (the file is running, say) the
  // data folder still has a launcher for the shortcut and the service.
  if (replaceFileDurably(partial, installed).failed()) return {};
  return {SettleEvent::installed, installed, std::nullopt};
}

Status fetchTo(const std::string& url, const std::string& dest, const std::string& expected,
               std::chrono::milliseconds timeout, std::stop_token stop, std::int64_t maxBytes) {
  return fetchVerified({.url = url,
                        .timeout = timeout,
                        .dest = dest,
                        .expected = expected,
                        .nameDestInWriteErrors = true,
                        .maxBytes = maxBytes,
                        .stop = std::move(stop)});
}

SelfUpdateEnd selfUpdate(const std::string& relay, const DataFolder& folder, std::stop_token stop) {
  if (!statPath(folder.installedLauncher()).ok()) return {};
  if (pathExists(folder.oldLauncher())) (void)removeFile(folder.oldLauncher());
  // A copy without keys acts with the installed launcher's, or not at all
  // when they cannot be read: it must not swap in a build the installed
  // launcher would refuse.
  auto ring = keysOfRun(folder.installedLauncher());
  if (!ring.ok()) return {SelfUpdateEvent::failed, ring.error()};
  const KeyRing& keys = ring.value();

  const std::optional<std::string> document = versionDocument(relay, stop);
  if (!document) return {};
  auto published = parseVersionDocument(*document);
  if (!published.ok() || published->sha256.empty()) return {};
  auto current = hashOf(folder.installedLauncher());
  if (!current.ok() || *current == published->sha256) return {};

  if (keys.enforced) {
    if (auto refused = refusedDocument(relay, folder, *document, keys, stop)) return *refused;
  }
  if (Status fetched = fetchNewCopy(relay, folder, *published, keys, stop); fetched.failed()) {
    (void)removeFile(folder.newLauncher());
    if (isStopRequest(fetched.error())) return {};
    return {SelfUpdateEvent::failed, fetched.error()};
  }
  if (Status swapped = swapNewCopyIn(folder); swapped.failed())
    return {SelfUpdateEvent::failed, swapped.error()};
  return {SelfUpdateEvent::updated, std::nullopt};
}

}  // namespace lumo
