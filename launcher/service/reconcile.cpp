#include "service/reconcile.h"

#include "base/paths.h"
#include "records/data_folder.h"
#include "json/json_cursor.h"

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

bool absolutePath(std::string_view p) {
  const bool drive = p.size() >= 3 && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') &&
                     p[1] == ':' && (p[2] == '\\' || p[2] == '/');
  const bool unc = p.size() >= 3 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/');
  return drive || unc;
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
    if (Status s = in.readNull(); s.failed()) return s.error();
  } else if (top != Kind::object) {
    return in.fail(format("ожидался объект, а не %s", JsonCursor::kindName(top)));
  } else {
    if (Status s = in.openObject(); s.failed()) return s.error();
    KeySlot slot;
    std::string key, value;
    for (;;) {
      Result<bool> more = in.nextMember(key);
      if (!more.ok()) return more.error();
      if (!*more) break;
      const int rank = keyRank(key, "launch_mode");
      // A null value names no mode, so it leaves whatever another spelling
      // of the key gave.
      if (rank == 0 || in.peek() == Kind::null) {
        if (Status s = in.skipValue(); s.failed()) return s.error();
        continue;
      }
      if (in.peek() != Kind::string)
        return in.fail(format("%s: ожидалась строка, а не %s", key, JsonCursor::kindName(in.peek())));
      if (Status s = in.readString(value); s.failed()) return s.error();
      if (slot.take(rank)) mode = value;
    }
  }
  if (Status s = in.expectEnd(); s.failed()) return s.error();
  return mode;
}

std::string desiredMode(ServiceHost& host) {
  for (const char* place : {"ProgramData", "LOCALAPPDATA"}) {
    const std::string dir = host.env(place);
    if (dir.empty()) continue;
    Result<std::string> text = host.readFile(joinPath(joinPath(dir, "tarvo"), "prefs.json"));
    if (!text.ok()) continue;
    Result<std::string> mode = readLaunchMode(*text);
    if (mode.ok() && !mode->empty()) return *mode;
  }
  return {};
}

std::string serviceBinPath(ServiceHost& host) {
  std::string config;
  if (query(host, config).failed()) return {};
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
    if (Status err = host.sc({"delete", kServiceName}, nullptr); err.failed())
      logf(log, "службу удалить не вышло: %v", err.error());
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
                             nullptr);
        err.failed()) {
      logf(log, "службу установить не вышло: %v", err.error());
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
  if (Status err = host.sc({"config", kServiceName, "binPath=", serviceProgram(launcher)}, nullptr); err.failed()) {
    logf(log, "службу переставить не вышло: %v", err.error());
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
  if (Status err = host.removeTree(folder); err.failed())
    logf(log, "старую копию убрать не вышло: %v", err.error());
  else
    logf(log, "убрана установка прежней схемы: %s", folder);
}

std::string findOnSearchPath(std::string_view pathValue, std::string_view program,
                             const std::function<bool(const std::string&)>& exists) {
  std::size_t at = 0;
  while (at <= pathValue.size()) {
    std::size_t end = pathValue.find(';', at);
    if (end == std::string_view::npos) end = pathValue.size();
    std::string_view dir = pathValue.substr(at, end - at);
    at = end + 1;
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    if (!absolutePath(dir)) continue;
    std::string candidate = joinPath(dir, program);
    if (exists(candidate)) return candidate;
  }
  return {};
}

}  // namespace lumo
