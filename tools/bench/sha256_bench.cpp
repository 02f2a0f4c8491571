// Throughput of the SHA-256 engines over large buffers, fed in the pieces a
// download hands over. Prints one line per engine and piece size:
//   sha256 engine=<name> chunk=<bytes> bytes=<n> seconds=<s> GB/s=<x>
// (GB = 10^9 bytes, as `openssl speed` counts).
// Usage: lumo_sha256_bench [MiB per measurement, default 1024]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "update/sha256.h"

namespace {

// Keeps the digests, and so the hashing, from being optimised away.
volatile unsigned char gSink;

double measure(lumo::Sha256::Engine engine, const std::vector<unsigned char>& buf, std::size_t chunk,
               std::size_t total, unsigned char& sink) {
  lumo::Sha256 h(engine);
  const auto start = std::chrono::steady_clock::now();
  std::size_t done = 0;
  while (done < total) {
    for (std::size_t at = 0; at < buf.size() && done < total; at += chunk, done += chunk)
      h.update(buf.data() + at, chunk);
  }
  sink ^= h.finish()[0];
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::size_t total = (mib ? mib : 1) << 20;
  std::vector<unsigned char> buf(64u << 20);
  std::uint32_t x = 12345;
  for (auto& b : buf) b = static_cast<unsigned char>((x = x * 1664525u + 1013904223u) >> 24);

  struct {
    lumo::Sha256::Engine engine;
    const char* name;
  } engines[] = {{lumo::Sha256::Engine::portable, "portable"}, {lumo::Sha256::Engine::shaNi, "sha-ni"}};
  unsigned char sink = 0;
  for (const auto& e : engines) {
    if (e.engine == lumo::Sha256::Engine::shaNi && !lumo::Sha256::hasShaNi()) {
      std::printf("sha256 engine=%s unavailable on this CPU\n", e.name);
      continue;
    }
    for (std::size_t chunk : {std::size_t(16384), std::size_t(262144)}) {
      measure(e.engine, buf, chunk, std::min(total, buf.size()), sink);  // warm-up
      const double s = measure(e.engine, buf, chunk, total, sink);
      std::printf("sha256 engine=%s chunk=%zu bytes=%zu seconds=%.3f GB/s=%.3f\n", e.name, chunk, total,
                  s, static_cast<double>(total) / s / 1e9);
    }
  }
  std::fflush(stdout);
  gSink = sink;
  return 0;
}
