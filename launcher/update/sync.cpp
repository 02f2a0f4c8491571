#include "update/sync.h"

#include <cstdint>
#include <vector>

#include "update/digest.h"
#include "update/fetch.h"
#include "base/fs.h"
#include "update/manifest_store.h"
#include "progress/progress.h"
#include "update/prune.h"
#include "records/report.h"
#include "base/text.h"

namespace lumo {

namespace {

std::int64_t percentOf(std::int64_t done, std::int64_t total) {
  if (total <= 0) return 0;
  std::int64_t scaled;
  if (!__builtin_mul_overflow(done, 100, &scaled)) return scaled / total;
  return static_cast<std::int64_t>(static_cast<__int128>(done) * 100 / total);
}

// The finishing steps of both branches, in their fixed order. The local copy
// is written last, so a run cut off before it leaves the previous copy.
void finish(const std::string& dataDir, const std::string& appDir, const manifest& m,
            const finishingSteps& afterPrune) {
  prune(dataDir, appDir, m);
  if (afterPrune) afterPrune();
  saveManifest(dataDir, m);
}

}  // namespace

Status syncFiles(const std::string& relay, const std::string& dataDir, const std::string& appDir,
                 const finishingSteps& afterPrune) {
  writeState(dataDir, kChecking, "", 0);
  progress().set(kCheckingTitle, "", 0);

  auto fetched = fetchManifest(relay);
  if (!fetched) return fetched.error();
  const manifest& m = *fetched;

  if (auto local = loadManifest(dataDir); local && local->version != m.version)
    logf(dataDir, "версия на машине %s, на сервере %s", local->version, m.version);

  progress().set(kCheckingTitle, "Сверяем файлы программы", 0);
  std::vector<const file*> wanted;
  std::int64_t total = 0;
  for (const file& f : m.files) {
    if (matches(localTargetPath(appDir, f.path), f)) continue;
    wanted.push_back(&f);
    // Sizes come from the server: a garbage manifest must not overflow the sum.
    if (__builtin_add_overflow(total, f.size, &total)) total = INT64_MAX;
  }

  if (wanted.empty()) {
    logf(dataDir, "версия %s, всё на месте", m.version);
    progress().set("Всё готово", "Версия " + m.version, 100);
    finish(dataDir, appDir, m, afterPrune);
    return {};
  }

  logf(dataDir, "версия %s: обновить файлов %d, %s МБ", m.version,
       static_cast<std::int64_t>(wanted.size()), mebibytes(total));
  writeState(dataDir, kUpdating, m.version, 0);
  // An empty entry names the application folder itself, which exists.
  const std::string title = pathExists(localTargetPath(appDir, m.entry)) ? "Обновляем программу"
                                                                         : "Устанавливаем программу";
  std::int64_t done = 0;
  const int n = static_cast<int>(wanted.size());
  for (int i = 0; i < n; ++i) {
    const file& f = *wanted[static_cast<std::size_t>(i)];
    const std::string detail = format("%s — файл %d из %d", f.path, i + 1, n);
    progress().set(title, detail, percentOf(done, total));
    Status err = download(relay, appDir, f, [&](std::int64_t bytes) {
      done += bytes;
      if (total <= 0) return;
      const std::int64_t percent = percentOf(done, total);
      writeState(dataDir, kUpdating, m.version, percent);
      progress().set(title, detail, percent);
    });
    if (err) return wrap(f.path, *err);
  }

  progress().set("Почти готово", "Запускаем программу", 100);
  finish(dataDir, appDir, m, afterPrune);
  logf(dataDir, "обновление завершено, версия %s", m.version);
  return {};
}

}  // namespace lumo
