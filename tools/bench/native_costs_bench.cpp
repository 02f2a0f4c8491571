// The launcher's own work on this machine without Wine, for scripts/bench.sh:
// the same steps on the native file system, through the launcher's own
// comparison pool, manifest reader and SHA-256 engine. Under Wine every file
// opened, created or renamed is a round trip to the Wine server, which also
// resolves every folder of the path; these figures show what that work costs
// where a file operation is a plain system call.
//
//   compare MANIFEST APPDIR
//     The up-to-date comparison: for every file of the manifest its size, then
//     its digest read in 512 KiB pieces, on comparisonThreads(cores) threads.
//     Prints  compare files=<n> differing=<n> seconds=<s>
//   disk DIR FILES SIZE
//     The disk work of installing FILES files of SIZE bytes: the parent
//     folder made, the ".part" file created and written in 256 KiB pieces,
//     the status file replaced (a temporary file renamed over it) after every
//     piece, and the ".part" file renamed over its target.
//     Prints  disk files=<n> seconds=<s>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "update/manifest.h"
#include "update/sha256.h"
#include "update/sync_plan.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What matches() answers, with POSIX calls: the size first, then the digest.
bool inPlace(const std::string& appDir, const lumo::file& f) {
  const std::string path = appDir + "/" + f.path;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != f.size) return false;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  constexpr std::size_t kBuffer = 512 * 1024;
  thread_local const std::unique_ptr<char[]> buf = std::make_unique_for_overwrite<char[]>(kBuffer);
  lumo::Sha256 sha;
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buf.get(), kBuffer);
    if (n < 0) ok = false;
    if (n <= 0) break;
    sha.update(buf.get(), static_cast<std::size_t>(n));
  }
  close(fd);
  return ok && lumo::toHex(sha.finish()) == f.sha256;
}

int compare(const char* manifestPath, const std::string& appDir) {
  std::ifstream in(manifestPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const auto start = Clock::now();
  auto m = lumo::parseManifestReply(text.str());
  if (!m) {
    std::fprintf(stderr, "%s: %s\n", manifestPath, m.error().message().c_str());
    return 1;
  }
  const lumo::fetchPlan plan =
      lumo::planFetch(*m, [&](const lumo::file& f) { return inPlace(appDir, f); },
                      lumo::comparisonThreads(std::thread::hardware_concurrency()));
  std::printf("compare files=%zu differing=%zu seconds=%.3f\n", m->files.size(), plan.files.size(),
              since(start));
  return 0;
}

bool writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool writeStatus(const std::string& dir, int percent) {
  const std::string record =
      "{\"status\":\"updating\",\"version\":\"bench\",\"percent\":" + std::to_string(percent) + "}";
  const std::string tmp = dir + "/update.json.tmp";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = writeAll(fd, record.data(), record.size());
  close(fd);
  return ok && rename(tmp.c_str(), (dir + "/update.json").c_str()) == 0;
}

int disk(const std::string& dir, std::size_t files, std::size_t size) {
  constexpr std::size_t kPiece = 256 * 1024;
  std::vector<char> piece(kPiece, 'x');
  const std::string app = dir + "/app";
  mkdir(dir.c_str(), 0755);
  mkdir(app.c_str(), 0755);
  const std::size_t total = files * size;
  std::size_t done = 0;
  const auto start = Clock::now();
  for (std::size_t i = 0; i < files; ++i) {
    const std::string folder = app + "/d" + std::to_string(i % 50);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) mkdir(folder.c_str(), 0755);
    const std::string target = folder + "/f" + std::to_string(i) + ".bin";
    const std::string part = target + ".part";
    const int fd = open(part.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
      std::perror(part.c_str());
      return 1;
    }
    for (std::size_t left = size; left > 0;) {
      const std::size_t n = std::min(left, kPiece);
      if (!writeAll(fd, piece.data(), n)) {
        std::perror(part.c_str());
        return 1;
      }
      left -= n;
      done += n;
      writeStatus(dir, static_cast<int>(done * 100 / total));
    }
    if (rename(part.c_str(), target.c_str()) != 0) {
      std::perror(target.c_str());
      return 1;
    }
    close(fd);
  }
  std::printf("disk files=%zu seconds=%.3f\n", files, since(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "compare" && argc == 4) return compare(argv[2], argv[3]);
  if (mode == "disk" && argc == 5)
    return disk(argv[2], std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10));
  std::fprintf(stderr,
               "usage: lumo_native_costs_bench compare MANIFEST APPDIR\n"
               "       lumo_native_costs_bench disk DIR FILES SIZE\n");
  return 2;
}
