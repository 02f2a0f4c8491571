#include "startup/sync_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/paths.h"
#include "records/data_folder.h"
#include "support/release.h"
#include "support/tempdir.h"

namespace lumo {
namespace {

// What each event of a synchronisation leaves in the log and the status file:
// the lines it adds, and the status record after it.
TEST(SyncRecords, EachEventWritesItsLinesAndItsStatus) {
  TempDir tmp;
  const DataFolder folder(tmp.path());
  SyncRecords records(folder.records());
  const auto state = [&] { return readFile(joinPath(tmp.path(), "update.json")).value(); };
  const std::string checking = R"({"status":"checking","version":"","percent":0})";
  const std::string big = "1.0 «весна» & лето";
  const DownloadStep step{.version = big, .path = "data/b.bin", .index = 2, .count = 2};
  DownloadStep read = step;
  read.percent = 75;
  struct Case {
    const char* name;
    std::function<void()> event;
    std::vector<std::string> lines;
    std::string state;
  };
  const Case cases[] = {
      {"checking", [&] { records.checking(); }, {}, checking},
      {"comparing with nothing installed",
       [&] { records.comparing({.version = "2"}); },
       {},
       checking},
      {"comparing the same version",
       [&] {
         records.comparing({"2", "2"});
       },
       {},
       checking},
      {"comparing another version",
       [&] {
         records.comparing({"2", "1.9"});
       },
       {"версия на машине 1.9, на сервере 2"},
       checking},
      {"up to date", [&] { records.upToDate("2"); }, {"версия 2, всё на месте"}, checking},
      {"downloads planned",
       [&] { records.downloadsPlanned({.version = big, .files = 3, .bytes = 3 << 19}); },
       {"версия " + big + ": обновить файлов 3, 1.5 МБ"},
       R"({"status":"updating","version":"1.0 «весна» \u0026 лето","percent":0})"},
      {"a file's start",
       [&] { records.downloading(step); },
       {},
       R"({"status":"updating","version":"1.0 «весна» \u0026 лето","percent":0})"},
      {"a read",
       [&] { records.received(read); },
       {},
       R"({"status":"updating","version":"1.0 «весна» \u0026 лето","percent":75})"},
      {"finishing",
       [&] { records.finishing(); },
       {},
       R"({"status":"updating","version":"1.0 «весна» \u0026 лето","percent":75})"},
      {"a stray kept",
       [&] { records.strayKept("logs\\today.log", Error("remove: Access denied")); },
       {"лишний файл не удалён: logs\\today.log (remove: Access denied)"},
       R"({"status":"updating","version":"1.0 «весна» \u0026 лето","percent":75})"},
      {"nothing pruned",
       [&] { records.pruned({}); },
       {},
       R"({"status":"updating","version":"1.0 «весна» \u0026 лето","percent":75})"},
      {"strays pruned",
       [&] { records.pruned({.files = 2, .bytes = 5 << 20}); },
       {"убрано лишних файлов: 2, освобождено 5.0 МБ"},
       R"({"status":"updating","version":"1.0 «весна» \u0026 лето","percent":75})"},
      {"updated",
       [&] { records.updated(big); },
       {"обновление завершено, версия " + big},
       R"({"status":"updating","version":"1.0 «весна» \u0026 лето","percent":75})"},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.event();
    const std::vector<std::string> lines = testing::logLines(tmp.path());
    ASSERT_GE(lines.size(), seen);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(seen), lines.end()),
              c.lines);
    seen = lines.size();
    EXPECT_EQ(state(), c.state);
  }
}

}  // namespace
}  // namespace lumo
