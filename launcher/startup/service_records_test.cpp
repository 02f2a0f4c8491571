#include "startup/service_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/data_folder.h"
#include "support/release.h"
#include "support/tempdir.h"

namespace lumo {
namespace {

// Every note of the service steps, as its log line reads.
TEST(ServiceRecords, EachNoteIsItsLine) {
  const std::string launcher = "C:\\ProgramData\\morvik.lumo\\morviklumo.exe";
  const std::string agent = "C:\\Program Files\\tarvo";
  const Error why("sc start: exit status 5");
  using E = ServiceEvent;
  struct Case {
    ServiceNote note;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{E::prefsSkipped, "C:\\ProgramData\\tarvo\\prefs.json", "это ссылка", {}},
       "файл настроек C:\\ProgramData\\tarvo\\prefs.json пропущен: это ссылка"},
      {{E::unanswered, "", "", why},
       "служба не ответила на запрос, её настройка и уборка старой копии отложены: sc start: "
       "exit status 5"},
      {{E::removalWaitsForRights, "", "", {}},
       "выбран разовый запуск, служба ждёт удаления — нужны права администратора"},
      {{E::removalFailed, "", "", why}, "службу удалить не вышло: sc start: exit status 5"},
      {{E::removed, "", "", {}}, "служба удалена: выбран разовый запуск"},
      {{E::removedWhenThisRunEnds, "", "", {}},
       "служба удалена: выбран разовый запуск; она исчезнет, когда закончится этот её запуск"},
      {{E::creationWaitsForRights, "", "", {}},
       "выбрана работа службой, её ещё нет — нужны права администратора"},
      {{E::creationWaitsForLauncher, "", "", {}}, "службу не поставить: загрузчик не на месте"},
      {{E::creationFailed, "", "", why}, "службу установить не вышло: sc start: exit status 5"},
      {{E::createdNotStarted, "", "", why},
       "служба установлена на загрузчик, но не запустилась: sc start: exit status 5"},
      {{E::created, "", "", {}}, "служба установлена на загрузчик"},
      {{E::repointWaitsForLauncher, "", "", {}}, "служба ждёт переезда: загрузчик не на месте"},
      {{E::repointWaitsForRights, "", "", {}},
       "служба устарела и ждёт переезда — нужен запуск от администратора"},
      {{E::repointFailed, "", "", why}, "службу переставить не вышло: sc start: exit status 5"},
      {{E::repointedForNextStart, launcher, "", {}},
       "служба переведена на загрузчик: " + launcher +
           " --service, заработает со следующего запуска службы"},
      {{E::repointedNotStopped, launcher, "", {}},
       "служба переведена на загрузчик: " + launcher +
           " --service, но не остановилась за 30 с и не перезапущена"},
      {{E::repointedNotStarted, launcher, "", why},
       "служба переведена на загрузчик: " + launcher +
           " --service, но не запустилась: sc start: exit status 5"},
      {{E::repointed, launcher, "", {}},
       "служба переведена на загрузчик: " + launcher + " --service"},
      {{E::legacyKept, agent + "\\tarvo.exe", "", {}},
       "старая копия " + agent + "\\tarvo.exe оставлена: служба всё ещё на неё смотрит"},
      {{E::legacyRemovalFailed, "", "", why},
       "старую копию убрать не вышло: sc start: exit status 5"},
      {{E::legacyRightsReset, agent, "запись разрешена S-1-5-32-545", {}},
       "права на старую копию " + agent + " сброшены: запись разрешена S-1-5-32-545"},
      {{E::legacyRemoved, agent, "", {}}, "убрана установка прежней схемы: " + agent},
  };
  TempDir tmp;
  const DataFolder folder(tmp.path());
  ServiceRecords records(folder.records());
  std::vector<std::string> want;
  for (const Case& c : cases) {
    records.noted(c.note);
    want.push_back(c.line);
  }
  EXPECT_EQ(testing::logLines(tmp.path()), want);
  EXPECT_EQ(cases.size(), static_cast<std::size_t>(E::legacyRemoved) + 1) << "every note once";
}

}  // namespace
}  // namespace lumo
