// The download baseline for scripts/bench.sh: fetches every URL listed in a
// file with the bare WinHTTP client, reading into one 256 KiB buffer and
// dropping the bytes (no file, no digest). Prints
//   http bytes=<n> seconds=<s> MB/s=<x>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <vector>

#include "base/fs.h"
#include "update/http.h"
#include "base/syserror.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: lumo_http_bench URL-LIST\n");
    return 2;
  }
  auto list = lumo::readFile(lumo::narrow(argv[1]));
  if (!list) {
    std::fprintf(stderr, "%s\n", list.error().message().c_str());
    return 2;
  }
  std::istringstream lines(*list);
  std::vector<char> buf(256 * 1024);
  long long bytes = 0;
  auto start = std::chrono::steady_clock::now();
  for (std::string url; std::getline(lines, url);) {
    if (!url.empty() && url.back() == '\r') url.pop_back();
    if (url.empty()) continue;
    auto reply = lumo::httpGetOk(url, lumo::kFileTimeout);
    if (!reply) {
      std::fprintf(stderr, "%s\n", reply.error().message().c_str());
      return 1;
    }
    for (;;) {
      auto n = (*reply)->read(buf.data(), buf.size());
      if (!n) {
        std::fprintf(stderr, "%s\n", n.error().message().c_str());
        return 1;
      }
      if (*n == 0) break;
      bytes += static_cast<long long>(*n);
    }
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("http bytes=%lld seconds=%.3f MB/s=%.1f\n", bytes, s, bytes / s / 1e6);
  return 0;
}
