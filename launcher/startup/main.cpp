#include <windows.h>

#include "args.h"
#include "sysdll.h"
#include "fs.h"
#include "launch.h"
#include "options.h"
#include "paths.h"
#include "progress.h"
#include "report.h"
#include "selfmanage.h"
#include "startup.h"
#include "sync.h"
#include "window.h"

namespace lumo {

void prepare(const std::string& relay, const std::string& dataDir, const std::string& appDir) {
  logf(dataDir, "запуск, папка %s, сервер %s", dataDir, relay);
  settle(dataDir);
  selfUpdate(relay, dataDir);
  if (Status err = syncFiles(relay, dataDir, appDir)) {
    logf(dataDir, "обновление не выполнено: %v", *err);
    if (pathExists(joinPath(appDir, entryName(dataDir)))) {
      progress().set("Запускаем", "Обновиться не вышло — работаем на текущей версии", 100);
    } else {
      fail(dataDir, "программа ещё не установлена, а связи с сервером нет: %v", *err);
      progress().set("Не удалось установить", "Нет связи с сервером поддержки", 0);
      return;
    }
  }
  writeState(dataDir, kUpToDate, "", 0);
}

int runLauncher() {
  const std::string relay = relayURL();
  const std::string dataDir = rootDir();
  const std::string appDir = joinPath(dataDir, "app");
  if (Status err = makeDirs(appDir)) {
    fail(dataDir, "не удалось создать папку программы: %v", *err);
    return 0;
  }
  if (serviceLikeRun(processArgs())) {
    prepare(relay, dataDir, appDir);
  } else {
    runWindow([&] { prepare(relay, dataDir, appDir); });
  }
  launch(dataDir, appDir);
  return 0;
}

}  // namespace lumo

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  lumo::hardenDllSearch();
  return lumo::runLauncher();
}
