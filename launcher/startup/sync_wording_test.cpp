#include "startup/sync_wording.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

// What the window shows after each moment of a synchronisation.
TEST(SyncWording, EachMomentHasItsTitleDetailAndPercent) {
  progressWindow model;
  SyncWording wording(model);
  const auto shown = [&] { return model.read(); };
  const auto expectShown = [&](const char* title, const std::string& detail, std::int64_t percent) {
    const ProgressSnapshot s = shown();
    EXPECT_EQ(s.title, title);
    EXPECT_EQ(s.detail, detail);
    EXPECT_EQ(s.percent, percent);
  };

  wording.checking();
  expectShown("Проверяем обновления…", "", 0);
  wording.comparing({.version = "1.0", .installedVersion = std::nullopt});
  expectShown("Проверяем обновления…", "Сверяем файлы программы", 0);
  wording.upToDate("1.0 «весна»");
  expectShown("Всё готово", "Версия 1.0 «весна»", 100);
  wording.downloading(
      {.path = "data/b.bin", .index = 2, .count = 5, .percent = 40, .entryPresent = true});
  expectShown("Обновляем программу", "data/b.bin — файл 2 из 5", 40);
  wording.downloading(
      {.path = "prog.exe", .index = 1, .count = 2, .percent = 0, .entryPresent = false});
  expectShown("Устанавливаем программу", "prog.exe — файл 1 из 2", 0);
  wording.received(
      {.path = "prog.exe", .index = 1, .count = 2, .percent = 30, .entryPresent = false});
  expectShown("Устанавливаем программу", "prog.exe — файл 1 из 2", 30);
  wording.finishing();
  expectShown("Почти готово", "Запускаем программу", 100);
}

}  // namespace
}  // namespace lumo
