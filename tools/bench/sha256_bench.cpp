// Throughput of the SHA-256 engines over large buffers, fed in the pieces a
// download hands over, and of OpenSSL's SHA-256 on the same buffer where the
// benchmark is linked with it (it honours OPENSSL_ia32cap, so its SHA path can
// be masked). Prints one line per engine and piece size:
//   sha256 engine=<name> chunk=<bytes> bytes=<n> seconds=<s> GB/s=<x>
// (GB = 10^9 bytes, as `openssl speed` counts), and which engine the launcher
// picks on this CPU. The seconds are the process's processor time, as
// `openssl speed` counts them too, so that other work on a shared machine
// slows the figures less; each is the best of `rounds` measurements.
// Usage: lumo_sha256_bench [MiB per measurement, default 1024] [engine...]
//   LUMO_SHA_BENCH_ROUNDS (default 3) measurements of each figure, interleaved.
//   engines: portable ssse3 avx sha-ni openssl (default: all this CPU runs)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#ifdef LUMO_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

#include "update/sha256.h"

namespace {

using Engine = lumo::Sha256::Engine;

// Keeps the digests, and so the hashing, from being optimised away.
volatile unsigned char gSink;

struct Named {
  const char* name;
  Engine engine;
};
// openssl stands apart: it is not one of the launcher's engines.
constexpr Named kEngines[] = {{"portable", Engine::portable},
                              {"ssse3", Engine::ssse3},
                              {"avx", Engine::avx},
                              {"sha-ni", Engine::shaNi}};

const char* nameOf(Engine engine) {
  for (const Named& n : kEngines)
    if (n.engine == engine) return n.name;
  return "?";
}

double processorSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Feeds `total` bytes from buf in pieces of `chunk` to update, then finishes.
template <typename Update, typename Finish>
double timed(const std::vector<unsigned char>& buf, std::size_t chunk, std::size_t total,
             Update update, Finish finish) {
  const double start = processorSeconds();
  std::size_t done = 0;
  while (done < total) {
    for (std::size_t at = 0; at < buf.size() && done < total; at += chunk, done += chunk)
      update(buf.data() + at, chunk);
  }
  finish();
  return processorSeconds() - start;
}

double measureEngine(Engine engine, const std::vector<unsigned char>& buf, std::size_t chunk,
                     std::size_t total, unsigned char& sink) {
  lumo::Sha256 h(engine);
  return timed(
      buf, chunk, total, [&](const unsigned char* p, std::size_t n) { h.update(p, n); },
      [&] { sink ^= h.finish()[0]; });
}

#ifdef LUMO_HAVE_OPENSSL
double measureOpenssl(const std::vector<unsigned char>& buf, std::size_t chunk, std::size_t total,
                      unsigned char& sink) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  const double s = timed(
      buf, chunk, total,
      [&](const unsigned char* p, std::size_t n) { EVP_DigestUpdate(ctx, p, n); },
      [&] { EVP_DigestFinal_ex(ctx, md, &len); });
  EVP_MD_CTX_free(ctx);
  sink ^= md[0];
  return s;
}
#endif

bool wanted(int argc, char** argv, const char* name) {
  if (argc <= 2) return true;
  for (int i = 2; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

constexpr std::size_t kChunks[] = {16384, 262144};

// One figure to take: a name and what measures it once.
struct Figure {
  std::string name;
  std::size_t chunk;
  std::function<double(std::size_t total)> measure;
  double best = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::size_t total = (mib ? mib : 1) << 20;
  const char* roundsText = std::getenv("LUMO_SHA_BENCH_ROUNDS");
  const int rounds = std::max(1, roundsText ? std::atoi(roundsText) : 3);
  std::vector<unsigned char> buf(64u << 20);
  std::uint32_t x = 12345;
  for (auto& b : buf) b = static_cast<unsigned char>((x = x * 1664525u + 1013904223u) >> 24);

  std::printf("sha256 best engine on this CPU: %s\n", nameOf(lumo::Sha256::bestEngine()));
  unsigned char sink = 0;
  std::vector<Figure> figures;
  for (const Named& e : kEngines) {
    if (!wanted(argc, argv, e.name)) continue;
    if (!lumo::Sha256::runs(e.engine)) {
      std::printf("sha256 engine=%s unavailable on this CPU\n", e.name);
      continue;
    }
    for (std::size_t chunk : kChunks)
      figures.push_back({e.name, chunk, [&, engine = e.engine, chunk](std::size_t n) {
                           return measureEngine(engine, buf, chunk, n, sink);
                         }});
  }
#ifdef LUMO_HAVE_OPENSSL
  if (wanted(argc, argv, "openssl")) {
    for (std::size_t chunk : kChunks)
      figures.push_back({"openssl", chunk, [&, chunk](std::size_t n) {
                           return measureOpenssl(buf, chunk, n, sink);
                         }});
  }
#endif
  for (Figure& f : figures) f.measure(std::min(total, buf.size()));  // warm-up
  for (int round = 0; round < rounds; ++round) {
    for (Figure& f : figures) {
      const double s = f.measure(total);
      if (round == 0 || s < f.best) f.best = s;
    }
  }
  for (const Figure& f : figures)
    std::printf("sha256 engine=%s chunk=%zu bytes=%zu seconds=%.3f GB/s=%.3f\n", f.name.c_str(),
                f.chunk, total, f.best, static_cast<double>(total) / f.best / 1e9);
  std::fflush(stdout);
  gSink = sink;
  return 0;
}
