// The launcher's own work on this machine without Wine, for scripts/bench.sh:
// the same steps on the native file system, through the launcher's own
// comparison pool, manifest reader and SHA-256 engine. Under Wine every file
// opened, created or renamed is a round trip to the Wine server, which also
// resolves every folder of the path; these figures show what that work costs
// where a file operation is a plain system call.
//
//   compare MANIFEST APPDIR [portable|ssse3|avx|shaNi]
//     The up-to-date comparison: for every file of the manifest its size, then
//     its digest read in 512 KiB pieces, on comparisonThreads(cores) threads.
//     The SHA-256 engine is the launcher's choice unless one is named, so a
//     machine with SHA instructions also shows the check of one without them.
//     Prints  compare files=<n> differing=<n> seconds=<s>
//   renames DIR COUNT
//     The status file's part of an install's disk work: a small record
//     written to a temporary file and renamed over the status file COUNT
//     times, then the same COUNT times renamed to a new name instead. On ext4
//     the first costs more: a rename that replaces a file starts writing the
//     new one back to disk (its auto_da_alloc heuristic).
//     Prints  renames count=<n> over=<s> fresh=<s>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "records/report_format.h"
#include "release/manifest.h"
#include "release/manifest_parse.h"
#include "update/sha256.h"
#include "update/sync_plan.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What matches() answers, with POSIX calls: the size first, then the digest.
lumo::Sha256::Engine engine = lumo::Sha256::Engine::best;

bool inPlace(const std::string& appDir, const lumo::file& f) {
  const std::string path = appDir + "/" + f.path;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != f.size) return false;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  constexpr std::size_t kBuffer = 512 * 1024;
  thread_local const std::unique_ptr<char[]> buf = std::make_unique_for_overwrite<char[]>(kBuffer);
  lumo::Sha256 sha(engine);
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
  if (!m.ok()) {
    std::fprintf(stderr, "%s: %s\n", manifestPath, m.error().message().c_str());
    return 1;
  }
  const lumo::FetchPlan plan = lumo::planFetch(
      *m, [&](const lumo::file& f) { return inPlace(appDir, f); },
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

// The record written to a temporary file, then renamed to `to`.
bool writeRenamed(const std::string& tmp, const std::string& to, int percent) {
  const std::string record = lumo::encodeState({"updating", "bench", percent});
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = writeAll(fd, record.data(), record.size());
  close(fd);
  return ok && rename(tmp.c_str(), to.c_str()) == 0;
}

int renames(const std::string& dir, std::size_t count) {
  mkdir(dir.c_str(), 0755);
  const std::string tmp = dir + "/update.json.tmp";
  const auto timed = [&](bool over) -> double {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
      const std::string to = dir + (over ? "/update.json" : "/fresh" + std::to_string(i) + ".json");
      if (!writeRenamed(tmp, to, static_cast<int>(i * 100 / count))) {
        std::perror(to.c_str());
        return -1;
      }
    }
    return since(start);
  };
  const double over = timed(true), fresh = timed(false);
  if (over < 0 || fresh < 0) return 1;
  std::printf("renames count=%zu over=%.3f fresh=%.3f\n", count, over, fresh);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "compare" && (argc == 4 || argc == 5)) {
    if (argc == 5) {
      const std::string name = argv[4];
      using Engine = lumo::Sha256::Engine;
      const std::pair<const char*, Engine> engines[] = {{"portable", Engine::portable},
                                                        {"ssse3", Engine::ssse3},
                                                        {"avx", Engine::avx},
                                                        {"shaNi", Engine::shaNi}};
      engine = Engine::best;
      for (const auto& [known, value] : engines)
        if (name == known) engine = value;
      if (engine == Engine::best || !lumo::Sha256::runs(engine)) {
        std::fprintf(stderr, "engine %s unknown or not on this processor\n", name.c_str());
        return 2;
      }
    }
    return compare(argv[2], argv[3]);
  }
  if (mode == "renames" && argc == 4) return renames(argv[2], std::strtoull(argv[3], nullptr, 10));
  std::fprintf(stderr,
               "usage: lumo_native_costs_bench compare MANIFEST APPDIR [ENGINE]\n"
               "       lumo_native_costs_bench renames DIR COUNT\n");
  return 2;
}
