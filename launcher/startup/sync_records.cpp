#include "startup/sync_records.h"

#include <cstdint>

#include "base/text.h"
#include "records/report_format.h"

namespace lumo {

void SyncRecords::checking() { records_.writeState(kChecking, "", 0); }

void SyncRecords::comparing(const ReleaseSeen& release) {
  if (release.installedVersion && *release.installedVersion != release.version)
    records_.logf("версия на машине %s, на сервере %s", *release.installedVersion, release.version);
}

void SyncRecords::upToDate(std::string_view version) {
  records_.logf("версия %s, всё на месте", version);
}

void SyncRecords::downloadsPlanned(const DownloadPlan& plan) {
  records_.logf("версия %s: обновить файлов %d, %s МБ", plan.version,
                static_cast<std::int64_t>(plan.files), mebibytes(plan.bytes));
  records_.writeState(kUpdating, plan.version, 0);
}

void SyncRecords::received(const DownloadStep& step) {
  records_.writeState(kUpdating, step.version, step.percent);
}

void SyncRecords::strayKept(std::string_view relPath, const Error& why) {
  records_.logf("лишний файл не удалён: %s (%v)", relPath, why);
}

void SyncRecords::pruned(const Pruned& removed) {
  if (removed.files > 0)
    records_.logf("убрано лишних файлов: %d, освобождено %s МБ", removed.files,
                  mebibytes(removed.bytes));
}

void SyncRecords::updated(std::string_view version) {
  records_.logf("обновление завершено, версия %s", version);
}

}  // namespace lumo
