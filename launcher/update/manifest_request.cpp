#include "update/manifest_request.h"

#include <algorithm>

#include "net/endpoint.h"
#include "net/http.h"
#include "net/server_addresses.h"
#include "release/manifest_parse.h"
#include "release/path_rule.h"
#include "update/accepted_sequences.h"
#include "update/release_keys.h"
#include "update/sha256.h"

namespace lumo {

namespace {
// Enough for any real release; a body past it is cut there, and only the first
// JSON value counts anyway, so an endless reply cannot fill memory.
constexpr std::size_t kManifestLimit = 64u << 20;
}  // namespace

Result<manifest> fetchManifest(const std::string& relay, const DataFolder& folder,
                               std::stop_token stop) {
  // A copy without keys run where the installed launcher has them checks with
  // those: it must not install a release the installed launcher would refuse.
  LUMO_ASSIGN_OR_RETURN(const KeyRing keys, keysOfRun(folder.installedLauncher()));
  LUMO_ASSIGN_OR_RETURN(auto reply, httpGetOk(endpointURL(relay, kManifestAddress),
                                              kManifestTimeout, BodyReading::inReader, stop));
  // Parsed as it arrives: a list of a hundred thousand files is never held
  // as text beside its records. A checking run hashes the same bytes on the
  // way, for the signature checked once the whole reply is in.
  Sha256 hash;
  std::size_t left = kManifestLimit;
  JsonCursor in([&](char* buf, std::size_t n) -> Result<std::size_t> {
    auto got = reply->read(buf, std::min(n, left));
    if (got.ok()) left -= *got;
    if (got.ok() && keys.enforced) hash.update(buf, got.value());
    return got;
  });
  DocumentStamp stamp;
  auto m = parseManifestReply(in, keys.enforced ? &stamp : nullptr);
  // The body is read to its end (or the limit) as before, so a transfer that
  // breaks is reported before what the broken text would give.
  LUMO_RETURN_IF_FAILED(in.drainSource());
  if (!m.ok()) return m;
  if (keys.enforced) {
    reply.reset();
    const Status signature =
        checkSignedDocument(relay, signatureAddress(kManifestAddress), hash.finish(), keys, stop);
    if (signature.failed()) return wrap("подпись манифеста не подтверждена", signature.error());
    LUMO_RETURN_IF_FAILED(acceptSignedDocument(folder, stamp, DocumentType::manifest));
  }
  LUMO_RETURN_IF_FAILED(checkNotEmpty(*m));
  LUMO_RETURN_IF_FAILED(checkManifestPaths(*m));
  return m;
}

}  // namespace lumo
