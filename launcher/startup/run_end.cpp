#include "startup/run_end.h"

#include "base/text.h"

namespace lumo {

runEnding endOfRun(const Status& syncError, const std::function<bool()>& entryPresent) {
  runEnding end;
  if (!syncError) return end;
  if (entryPresent()) {
    end.window = ProgressSnapshot{"Запускаем", "Обновиться не вышло — работаем на текущей версии", 100};
    return end;
  }
  end.failure = format("программа ещё не установлена, а связи с сервером нет: %v", *syncError);
  end.window = ProgressSnapshot{"Не удалось установить", "Нет связи с сервером поддержки", 0};
  end.upToDate = false;
  return end;
}

}  // namespace lumo
