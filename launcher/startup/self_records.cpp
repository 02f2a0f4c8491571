#include "startup/self_records.h"

namespace lumo {

void logSettled(const Records& records, const SettleEnd& end) {
  // The ends that carry an error always have one.
  const Error why = end.error.value_or(Error(""));
  switch (end.event) {
    case SettleEvent::nothingSaid: return;
    case SettleEvent::installed: records.logf("загрузчик установлен: %s", end.path); return;
    case SettleEvent::notTheRunningFile:
      records.logf("загрузчик не установлен: %s не тот файл, что запущен: %v", end.path, why);
      return;
    case SettleEvent::keysKept:
      records.logf("загрузчик с ключами подписи не заменён копией без них: %s", end.path);
      return;
  }
}

void logSelfUpdate(const Records& records, const SelfUpdateEnd& end) {
  const Error why = end.error.value_or(Error(""));
  switch (end.event) {
    case SelfUpdateEvent::nothingSaid: return;
    case SelfUpdateEvent::signatureRefused:
      records.logf("подпись документа версии не подтверждена: %v", why);
      return;
    case SelfUpdateEvent::documentRefused:
      records.logf("документ версии отклонён: %v", why);
      return;
    case SelfUpdateEvent::failed: records.logf("себя обновить не вышло: %v", why); return;
    case SelfUpdateEvent::updated:
      records.logf("загрузчик обновлён, новая версия заработает со следующего запуска");
      return;
  }
}

}  // namespace lumo
