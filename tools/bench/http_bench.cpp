// The download baseline for scripts/bench.sh: a bare WinHTTP client that opens
// one session and one connection, GETs every URL of a list in turn over the
// kept-alive connection, reads each body into one 256 KiB buffer and drops it
// (no file, no digest, no status file). All URLs must name the same server.
// Prints
//   http files=<n> bytes=<n> seconds=<s> MB/s=<x> files/s=<y>
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "%s failed: %lu\n", what, GetLastError());
  return 1;
}

}  // namespace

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

  URL_COMPONENTS first{};
  first.dwStructSize = sizeof first;
  wchar_t host[256];
  first.lpszHostName = host;
  first.dwHostNameLength = 256;
  first.dwUrlPathLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(urls[0].c_str(), 0, 0, &first)) return fail("WinHttpCrackUrl");
  const bool secure = first.nScheme == INTERNET_SCHEME_HTTPS;

  const auto start = std::chrono::steady_clock::now();
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) return fail("WinHttpOpen");
  HINTERNET connect = WinHttpConnect(session, host, first.nPort, 0);
  if (!connect) return fail("WinHttpConnect");
  std::vector<char> buf(256 * 1024);
  long long bytes = 0;
  for (const std::wstring& url : urls) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return fail("WinHttpCrackUrl");
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    HINTERNET request =
        WinHttpOpenRequest(connect, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (!request) return fail("WinHttpOpenRequest");
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
      return fail("WinHttpSendRequest");
    if (!WinHttpReceiveResponse(request, nullptr)) return fail("WinHttpReceiveResponse");
    for (;;) {
      DWORD got = 0;
      if (!WinHttpReadData(request, buf.data(), static_cast<DWORD>(buf.size()), &got))
        return fail("WinHttpReadData");
      if (got == 0) break;
      bytes += got;
    }
    WinHttpCloseHandle(request);
  }
  WinHttpCloseHandle(connect);
  WinHttpCloseHandle(session);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("http files=%zu bytes=%lld seconds=%.3f MB/s=%.1f files/s=%.1f\n", urls.size(), bytes, s,
              bytes / s / 1e6, urls.size() / s);
  return 0;
}
