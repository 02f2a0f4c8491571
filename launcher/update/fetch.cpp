#include "update/fetch.h"

#include "update/endpoint.h"
#include "update/http.h"

namespace lumo {

namespace {
// Enough for any real release; a body past it is cut there, and only the first
// JSON value counts anyway, so an endless reply cannot fill memory.
constexpr std::size_t kManifestLimit = 64u << 20;
}  // namespace

Result<manifest> fetchManifest(const std::string& relay) {
  auto reply = httpGetOk(endpointURL(relay, "/get/manifest.json"), kManifestTimeout);
  if (!reply) return reply.error();
  auto body = readUpTo(**reply, kManifestLimit);
  if (!body) return body.error();
  auto m = parseManifestReply(*body);
  if (!m) return m;
  if (Status s = checkNotEmpty(*m)) return *s;
  if (Status s = checkManifestPaths(*m)) return *s;
  return m;
}

}  // namespace lumo
