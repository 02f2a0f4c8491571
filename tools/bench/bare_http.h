// What the bare clients of scripts/bench.sh share: one WinHTTP session and one
// connection to one server, kept alive for every request, and a body read in
// 256 KiB pieces (the launcher's own piece size). Failures are printed with
// the step that failed and Windows' error code. Requests may be made from
// several threads at once: WinHTTP then opens a connection for each request in
// flight on the one session, and keeps them all alive.
#pragma once

#include <windows.h>

#include <winhttp.h>

#include <cstdio>
#include <string>
#include <vector>

namespace lumo::bench {

inline bool failed(const char* what) {
  std::fprintf(stderr, "%s failed: %lu\n", what, GetLastError());
  return false;
}

// The path and query of a URL; empty when the URL does not crack.
inline std::wstring pathOf(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return {};
  return std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
         std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
}

class KeptConnection {
 public:
  KeptConnection() = default;
  KeptConnection(const KeptConnection&) = delete;
  KeptConnection& operator=(const KeptConnection&) = delete;
  ~KeptConnection() {
    if (connect_) WinHttpCloseHandle(connect_);
    if (session_) WinHttpCloseHandle(session_);
  }

  // Opens the session and the connection to the server of `url` (any address
  // on it).
  bool open(const std::wstring& url) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    wchar_t host[256];
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return failed("WinHttpCrackUrl");
    secure_ = parts.nScheme == INTERNET_SCHEME_HTTPS;
    session_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session_) return failed("WinHttpOpen");
    connect_ = WinHttpConnect(session_, host, parts.nPort, 0);
    if (!connect_) return failed("WinHttpConnect");
    return true;
  }

  // GETs `path` and hands each piece of the body to onPiece(data, size),
  // which returns false to give up. Adds the body's length to `bytes`. Safe
  // to call from several threads at once, each with its own `bytes`.
  template <typename OnPiece>
  bool get(const std::wstring& path, long long& bytes, OnPiece onPiece) {
    HINTERNET request =
        WinHttpOpenRequest(connect_, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES, secure_ ? WINHTTP_FLAG_SECURE : 0);
    if (!request) return failed("WinHttpOpenRequest");
    bool ok = readBody(request, bytes, onPiece);
    WinHttpCloseHandle(request);
    return ok;
  }

 private:
  template <typename OnPiece>
  bool readBody(HINTERNET request, long long& bytes, OnPiece& onPiece) {
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0))
      return failed("WinHttpSendRequest");
    if (!WinHttpReceiveResponse(request, nullptr)) return failed("WinHttpReceiveResponse");
    // One buffer per thread that makes requests.
    thread_local std::vector<char> buf(256 * 1024);
    for (;;) {
      DWORD got = 0;
      if (!WinHttpReadData(request, buf.data(), static_cast<DWORD>(buf.size()), &got))
        return failed("WinHttpReadData");
      if (got == 0) return true;
      bytes += got;
      if (!onPiece(buf.data(), got)) return false;
    }
  }

  HINTERNET session_ = nullptr;
  HINTERNET connect_ = nullptr;
  bool secure_ = false;
};

}  // namespace lumo::bench
