#include "fetch.h"

#include "endpoint.h"
#include "http.h"

namespace lumo {

namespace {
// Enough for any real release; a body past it is cut there, and only the first
// JSON value counts anyway, so an endless reply cannot fill memory.
constexpr std::size_t kManifestLimit = 64u << 20;
}  // namespace

Result<manifest> fetchManifest(const std::string& relay) {
  auto reply = httpGetOk(endpointURL(relay, "/get/manifest.json"), kManifestTimeout);
  if (!reply) return reply.error();
  std::string body;
  char buf[65536];
  while (body.size() < kManifestLimit) {
    auto n = (*reply)->read(buf, sizeof buf);
    if (!n) return n.error();
    if (*n == 0) break;
    body.append(buf, *n);
  }
  auto m = parseManifestReply(body);
  if (!m) return m;
  if (Status s = checkNotEmpty(*m)) return *s;
  if (Status s = checkManifestPaths(*m)) return *s;
  return m;
}

}  // namespace lumo
