// The same-work baseline for scripts/bench.sh: what a straightforward
// verifying installer does, on one thread and one step at a time. One WinHTTP
// session and connection, kept alive; for each file of the list, in its order
// (the manifest's), a GET of BASE/get/files/PATH whose body is written to
// DIR\PATH.part and hashed with the launcher's own SHA-256 engine as it is
// written; the file is closed, its digest compared with the list's, and it is
// renamed over DIR\PATH. The parent folders are made as a file needs them. No
// status file, no window, and no receiving while writing: the next piece is
// asked for only once the last one is written and hashed.
// With IN-FLIGHT above 1 that many threads do the same on the one session,
// each taking the next file of the list not yet taken, so that many requests
// are in flight at once: the baseline for a link where every request costs a
// round trip.
// Usage: lumo_install_bench BASE-URL LIST DIR [IN-FLIGHT]
//   LIST: one "PATH<TAB>SHA256" line a file, PATH "/"-separated, UTF-8.
// Prints
//   install files=<n> bytes=<n> seconds=<s> MB/s=<x> files/s=<y>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bare_http.h"
#include "base/text.h"
#include "net/server_addresses.h"
#include "update/sha256.h"

namespace {

using lumo::bench::failed;

struct Entry {
  std::wstring path;  // "\"-separated
  std::string sha256;
};

bool readList(const wchar_t* name, std::vector<Entry>& out) {
  std::ifstream in(name, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::wstring path = lumo::utf16(line.substr(0, tab)).value_or(L"");
    for (wchar_t& c : path)
      if (c == L'/') c = L'\\';
    out.push_back({std::move(path), line.substr(tab + 1)});
  }
  return !out.empty();
}

// Makes the folder and the missing ones above it.
bool makeDirs(const std::wstring& dir) {
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  const std::size_t slash = dir.find_last_of(L'\\');
  if (slash != std::wstring::npos && slash > 2 && !makeDirs(dir.substr(0, slash))) return false;
  return CreateDirectoryW(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS ||
         failed("CreateDirectoryW");
}

bool install(lumo::bench::KeptConnection& server, const std::wstring& basePath,
             const std::wstring& dir, const Entry& e, long long& bytes) {
  const std::wstring target = dir + L"\\" + e.path;
  if (!makeDirs(target.substr(0, target.find_last_of(L'\\')))) return false;
  const std::wstring part = target + L".part";
  HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return failed("CreateFileW");
  std::wstring url = basePath + lumo::utf16(lumo::kFilesAddress).value_or(L"") + e.path;
  for (wchar_t& c : url)
    if (c == L'\\') c = L'/';
  lumo::Sha256 sha;
  const bool received = server.get(url, bytes, [&](const char* data, DWORD n) {
    DWORD written = 0;
    if (!WriteFile(file, data, n, &written, nullptr) || written != n) return failed("WriteFile");
    sha.update(data, n);
    return true;
  });
  CloseHandle(file);
  if (!received) return false;
  if (lumo::toHex(sha.finish()) != e.sha256) {
    std::fprintf(stderr, "digest of %ls differs from the list's\n", e.path.c_str());
    return false;
  }
  return MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ||
         failed("MoveFileExW");
}

// Installs the files of the list not yet taken by another thread, adding
// their bytes to `bytes`; false after the first failure of any thread.
bool installShare(lumo::bench::KeptConnection& server, const std::wstring& basePath,
                  const std::wstring& dir, const std::vector<Entry>& list,
                  std::atomic<std::size_t>& next, std::atomic<bool>& failure,
                  std::atomic<long long>& bytes) {
  long long mine = 0;
  for (std::size_t i; !failure && (i = next.fetch_add(1)) < list.size();)
    if (!install(server, basePath, dir, list[i], mine)) failure = true;
  bytes += mine;
  return !failure;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: lumo_install_bench BASE-URL LIST DIR [IN-FLIGHT]\n");
    return 2;
  }
  const int inFlight = argc == 5 ? _wtoi(argv[4]) : 1;
  if (inFlight < 1) {
    std::fprintf(stderr, "IN-FLIGHT must be 1 or more\n");
    return 2;
  }
  const std::wstring base = argv[1], dir = argv[3];
  std::vector<Entry> list;
  if (!readList(argv[2], list)) {
    std::fprintf(stderr, "no files listed in %ls\n", argv[2]);
    return 2;
  }
  std::wstring basePath = lumo::bench::pathOf(base);
  while (!basePath.empty() && basePath.back() == L'/') basePath.pop_back();

  const auto start = std::chrono::steady_clock::now();
  std::atomic<long long> bytes{0};
  {  // The connection's closing is timed too.
    lumo::bench::KeptConnection server;
    if (!server.open(base)) return 1;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failure{false};
    std::vector<std::thread> others;
    for (int t = 1; t < inFlight; ++t)
      others.emplace_back(
          [&] { (void)installShare(server, basePath, dir, list, next, failure, bytes); });
    (void)installShare(server, basePath, dir, list, next, failure, bytes);
    for (std::thread& t : others) t.join();
    if (failure) return 1;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("install files=%zu bytes=%lld seconds=%.3f MB/s=%.1f files/s=%.1f\n", list.size(),
              bytes.load(), s, bytes / s / 1e6, list.size() / s);
  return 0;
}
