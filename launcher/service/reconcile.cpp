#include "service/reconcile.h"

#include "base/paths.h"
#include "records/data_folder.h"
#include "update/json_cursor.h"

namespace lumo {

namespace {

using Kind = JsonCursor::Kind;

// Where a step's lines go: the host's log in the data folder.
struct LogTarget {
  ServiceHost& host;
  const std::string& dataDir;
};

template <class... A>
void logf(const LogTarget& to, std::string_view fmt, const A&... args) {
  to.host.log(to.dataDir, format(fmt, args...));
}

// The service program's query, with its output kept.
Status query(ServiceHost& host, std::string& config) {
  config.clear();
  return host.sc({"qc", kServiceName}, &config);
}

// Stop, recovery and start: whatever they answer, the step goes on.
void runUnchecked(ServiceHost& host, const std::vector<std::string>& args) {
  (void)host.sc(args, nullptr);
}

}  // namespace

std::string launcherPath(const std::string& dataDir) { return joinPath(dataDir, kInstalledName); }

std::string serviceProgram(const std::string& launcher) {
  return "\"" + launcher + "\" --service";
}

Result<std::string> readLaunchMode(std::string_view json) {
  JsonCursor in(json);
  std::string mode;
  const Kind top = in.peek();
  if (top == Kind::null) {
    if (Status s = in.readNull()) return *s;
  } else if (top != Kind::object) {
    return in.fail(format("ожидался объект, а не %s", JsonCursor::kindName(top)));
  } else {
    if (Status s = in.openObject()) return *s;
    keySlot slot;
    std::string key, value;
    for (;;) {
      Result<bool> more = in.nextMember(key);
      if (!more) return more.error();
      if (!*more) break;
      const int rank = keyRank(key, "launch_mode");
      // A null value names no mode, so it leaves whatever another spelling
      // of the key gave.
      if (rank == 0 || in.peek() == Kind::null) {
        if (Status s = in.skipValue()) return *s;
        continue;
      }
      if (in.peek() != Kind::string)
        return in.fail(format("%s: ожидалась строка, а не %s", key, JsonCursor::kindName(in.peek())));
      if (Status s = in.readString(value)) return *s;
      if (slot.take(rank)) mode = value;
    }
  }
  if (Status s = in.expectEnd()) return *s;
  return mode;
}

std::string desiredMode(ServiceHost& host) {
  for (const char* place : {"ProgramData", "LOCALAPPDATA"}) {
    const std::string dir = host.env(place);
    if (dir.empty()) continue;
    Result<std::string> text = host.readFile(joinPath(joinPath(dir, "tarvo"), "prefs.json"));
    if (!text) continue;
    Result<std::string> mode = readLaunchMode(*text);
    if (mode && !mode->empty()) return *mode;
  }
  return {};
}

std::string serviceBinPath(ServiceHost& host) {
  std::string config;
  if (query(host, config)) return {};
  return config;
}

bool serviceOnLauncher(ServiceHost& host, const std::string& dataDir) {
  const std::string config = serviceBinPath(host);
  if (config.empty()) return false;
  return lowerCase(config).find(lowerCase(launcherPath(dataDir))) != std::string::npos;
}

void reconcileService(ServiceHost& host, const std::string& dataDir) {
  const LogTarget log{host, dataDir};
  const std::string mode = desiredMode(host);
  const bool exists = !serviceBinPath(host).empty();
  const std::string launcher = launcherPath(dataDir);

  if (mode == kLaunchOnce && exists) {
    if (!host.elevated()) {
      logf(log, "выбран разовый запуск, служба ждёт удаления — нужны права администратора");
      return;
    }
    runUnchecked(host, {"stop", kServiceName});
    if (Status err = host.sc({"delete", kServiceName}, nullptr))
      logf(log, "службу удалить не вышло: %v", *err);
    else
      logf(log, "служба удалена: выбран разовый запуск");
    return;
  }

  if (mode == kLaunchService && !exists) {
    // Rights first, then the launcher: the order fixService takes is the other.
    if (!host.elevated()) {
      logf(log, "выбрана работа службой, её ещё нет — нужны права администратора");
      return;
    }
    if (!host.exists(launcher)) {
      logf(log, "службу не поставить: загрузчик не на месте");
      return;
    }
    if (Status err = host.sc({"create", kServiceName, "binPath=", serviceProgram(launcher), "start=",
                              "auto", "DisplayName=", kServiceDisplayName},
                             nullptr)) {
      logf(log, "службу установить не вышло: %v", *err);
      return;
    }
    runUnchecked(host, {"failure", kServiceName, "reset=", "86400", "actions=",
               "restart/5000/restart/15000/restart/60000"});
    runUnchecked(host, {"start", kServiceName});
    logf(log, "служба установлена на загрузчик");
    return;
  }

  fixService(host, dataDir);
}

void fixService(ServiceHost& host, const std::string& dataDir) {
  const LogTarget log{host, dataDir};
  if (serviceBinPath(host).empty()) return;
  if (serviceOnLauncher(host, dataDir)) return;
  const std::string launcher = launcherPath(dataDir);
  if (!host.exists(launcher)) {
    logf(log, "служба ждёт переезда: загрузчик не на месте");
    return;
  }
  if (!host.elevated()) {
    logf(log, "служба устарела и ждёт переезда — нужен запуск от администратора");
    return;
  }
  runUnchecked(host, {"stop", kServiceName});
  if (Status err = host.sc({"config", kServiceName, "binPath=", serviceProgram(launcher)}, nullptr)) {
    logf(log, "службу переставить не вышло: %v", *err);
    return;
  }
  runUnchecked(host, {"start", kServiceName});
  logf(log, "служба переведена на загрузчик: %s --service", launcher);
}

void dropLegacy(ServiceHost& host, const std::string& dataDir) {
  const LogTarget log{host, dataDir};
  const std::string programs = host.env("ProgramFiles");
  if (programs.empty()) return;
  const std::string folder = joinPath(programs, "tarvo");
  const std::string program = joinPath(folder, "tarvo.exe");
  if (!host.exists(program)) return;
  if (!serviceBinPath(host).empty() && !serviceOnLauncher(host, dataDir)) {
    logf(log, "старая копия %s оставлена: служба всё ещё на неё смотрит", program);
    return;
  }
  if (Status err = host.removeTree(folder))
    logf(log, "старую копию убрать не вышло: %v", *err);
  else
    logf(log, "убрана установка прежней схемы: %s", folder);
}

}  // namespace lumo
