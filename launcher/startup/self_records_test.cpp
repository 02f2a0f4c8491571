#include "startup/self_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/data_folder.h"
#include "support/release.h"
#include "support/tempdir.h"

namespace lumo {
namespace {

// Every end of self-management that has something to say, as its log line
// reads; the ends with nothing to say add no line.
TEST(SelfRecords, EachEndIsItsLine) {
  TempDir tmp;
  const DataFolder folder(tmp.path());
  const Records& records = folder.records();
  const std::string exe = "C:\\Users\\Иван\\Downloads\\morviklumo-setup.exe";
  const Error why("отпечаток не совпал");

  logSettled(records, {});
  logSettled(records, {SettleEvent::installed, folder.installedLauncher(), std::nullopt});
  logSettled(records, {SettleEvent::notTheRunningFile, exe, why});
  logSettled(records, {SettleEvent::keysKept, exe, std::nullopt});
  logSelfUpdate(records, {});
  logSelfUpdate(records, {SelfUpdateEvent::signatureRefused, why});
  logSelfUpdate(records, {SelfUpdateEvent::documentRefused, why});
  logSelfUpdate(records, {SelfUpdateEvent::failed, why});
  logSelfUpdate(records, {SelfUpdateEvent::updated, std::nullopt});

  EXPECT_EQ(
      testing::logLines(tmp.path()),
      (std::vector<std::string>{
          "загрузчик установлен: " + folder.installedLauncher(),
          "загрузчик не установлен: " + exe + " не тот файл, что запущен: отпечаток не совпал",
          "загрузчик с ключами подписи не заменён копией без них: " + exe,
          "подпись документа версии не подтверждена: отпечаток не совпал",
          "документ версии отклонён: отпечаток не совпал",
          "себя обновить не вышло: отпечаток не совпал",
          "загрузчик обновлён, новая версия заработает со следующего запуска",
      }));
}

}  // namespace
}  // namespace lumo
