// The download ceiling for scripts/bench.sh: a bare WinHTTP client that opens
// one session and one connection, GETs every URL of a list in turn over the
// kept-alive connection, reads each body into one 256 KiB buffer and drops it
// (no file, no digest, no status file). All URLs must name the same server.
// Prints
//   http files=<n> bytes=<n> seconds=<s> MB/s=<x> files/s=<y>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bare_http.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: lumo_http_bench URL-LIST\n");
    return 2;
  }
  std::wifstream in(argv[1]);
  std::vector<std::wstring> urls;
  for (std::wstring line; std::getline(in, line);) {
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    if (!line.empty()) urls.push_back(line);
  }
  if (urls.empty()) return 2;

  const auto start = std::chrono::steady_clock::now();
  long long bytes = 0;
  {  // The connection's closing is timed too.
    lumo::bench::KeptConnection server;
    if (!server.open(urls[0])) return 1;
    for (const std::wstring& url : urls) {
      const std::wstring path = lumo::bench::pathOf(url);
      if (path.empty()) return lumo::bench::failed("WinHttpCrackUrl"), 1;
      if (!server.get(path, bytes, [](const char*, DWORD) { return true; })) return 1;
    }
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("http files=%zu bytes=%lld seconds=%.3f MB/s=%.1f files/s=%.1f\n", urls.size(), bytes,
              s, bytes / s / 1e6, urls.size() / s);
  return 0;
}
