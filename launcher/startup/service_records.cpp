#include "startup/service_records.h"

namespace lumo {

void ServiceRecords::noted(const ServiceNote& n) {
  // The notes that carry an error always have one.
  const Error why = n.error.value_or(Error(""));
  switch (n.event) {
    case ServiceEvent::prefsSkipped:
      records_.logf("файл настроек %s пропущен: %s", n.path, n.detail);
      return;
    case ServiceEvent::unanswered:
      records_.logf("служба не ответила на запрос, её настройка и уборка старой копии отложены: %v",
                    why);
      return;
    case ServiceEvent::removalWaitsForRights:
      records_.logf("выбран разовый запуск, служба ждёт удаления — нужны права администратора");
      return;
    case ServiceEvent::removalFailed: records_.logf("службу удалить не вышло: %v", why); return;
    case ServiceEvent::removed: records_.logf("служба удалена: выбран разовый запуск"); return;
    case ServiceEvent::removedWhenThisRunEnds:
      records_.logf(
          "служба удалена: выбран разовый запуск; она исчезнет, когда закончится этот её запуск");
      return;
    case ServiceEvent::creationWaitsForRights:
      records_.logf("выбрана работа службой, её ещё нет — нужны права администратора");
      return;
    case ServiceEvent::creationWaitsForLauncher:
      records_.logf("службу не поставить: загрузчик не на месте");
      return;
    case ServiceEvent::creationFailed: records_.logf("службу установить не вышло: %v", why); return;
    case ServiceEvent::createdNotStarted:
      records_.logf("служба установлена на загрузчик, но не запустилась: %v", why);
      return;
    case ServiceEvent::created: records_.logf("служба установлена на загрузчик"); return;
    case ServiceEvent::repointWaitsForLauncher:
      records_.logf("служба ждёт переезда: загрузчик не на месте");
      return;
    case ServiceEvent::repointWaitsForRights:
      records_.logf("служба устарела и ждёт переезда — нужен запуск от администратора");
      return;
    case ServiceEvent::repointFailed: records_.logf("службу переставить не вышло: %v", why); return;
    case ServiceEvent::repointedForNextStart:
      records_.logf(
          "служба переведена на загрузчик: %s --service, заработает со следующего запуска службы",
          n.path);
      return;
    case ServiceEvent::repointedNotStopped:
      records_.logf(
          "служба переведена на загрузчик: %s --service, но не остановилась за 30 с и не перезапущена",
          n.path);
      return;
    case ServiceEvent::repointedNotStarted:
      records_.logf("служба переведена на загрузчик: %s --service, но не запустилась: %v", n.path,
                    why);
      return;
    case ServiceEvent::repointed:
      records_.logf("служба переведена на загрузчик: %s --service", n.path);
      return;
    case ServiceEvent::legacyKept:
      records_.logf("старая копия %s оставлена: служба всё ещё на неё смотрит", n.path);
      return;
    case ServiceEvent::legacyRemovalFailed:
      records_.logf("старую копию убрать не вышло: %v", why);
      return;
    case ServiceEvent::legacyRightsReset:
      records_.logf("права на старую копию %s сброшены: %s", n.path, n.detail);
      return;
    case ServiceEvent::legacyRemoved:
      records_.logf("убрана установка прежней схемы: %s", n.path);
      return;
  }
}

}  // namespace lumo
