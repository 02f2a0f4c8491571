#include "startup/sync_wording.h"

#include <string>

#include "base/text.h"

namespace lumo {

void SyncWording::checking() { model_.set(kCheckingTitle, "", 0); }

void SyncWording::comparing(const ReleaseSeen&) {
  model_.set(kCheckingTitle, "Сверяем файлы программы", 0);
}

void SyncWording::upToDate(std::string_view version) {
  model_.set("Всё готово", "Версия " + std::string(version), 100);
}

// The percent is passed on as given, not worked out from the file number: file 1 of 2 may stand at
// 0.
void SyncWording::downloading(const DownloadStep& step) {
  // Updating when the entry program is there, installing when it is not.
  model_.set(step.entryPresent ? "Обновляем программу" : "Устанавливаем программу",
             format("%s — файл %d из %d", step.path, static_cast<long long>(step.index),
                    static_cast<long long>(step.count)),
             step.percent);
}

void SyncWording::received(const DownloadStep& step) { downloading(step); }

void SyncWording::finishing() { model_.set("Почти готово", "Запускаем программу", 100); }

}  // namespace lumo
