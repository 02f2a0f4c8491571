#include "startup/run_end.h"

#include "base/stop.h"

namespace lumo {

RunEnding endOfRun(const Status& syncError, const std::function<bool()>& entryPresent) {
  RunEnding end;
  if (syncError.ok()) return end;
  // Stopped on request: the run ends without a word to the user, and the
  // status record keeps what the update had reached.
  if (isStopRequest(syncError.error())) {
    end.writeUpToDateStatus = false;
    return end;
  }
  if (entryPresent()) {
    end.window =
        ProgressSnapshot{"Запускаем", "Обновиться не вышло — работаем на текущей версии", 100};
    return end;
  }
  end.nothingInstalled = true;
  end.window = ProgressSnapshot{"Не удалось установить", "Нет связи с сервером поддержки", 0};
  end.writeUpToDateStatus = false;
  return end;
}

}  // namespace lumo
