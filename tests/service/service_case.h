// A launcher world for the service steps end to end: a published release (so
// synchronisation succeeds and reaches them) and the launcher built to run the
// stand-in "sc.exe", with the stand-in's state and its record of every
// invocation.
#pragma once

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "e2e/harness.h"
#include "e2e/served_release.h"

namespace lumo::e2e {

using Argv = std::vector<std::string>;

inline std::string scFolder() { return joinPath(binDir(), "scfixture"); }
// The launcher built to run the stand-in in place of the system's sc.exe.
inline std::string standinLauncher() { return joinPath(binDir(), "scstandin\\morviklumo.exe"); }

inline void put(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(makeDirs(parentDir(path)).ok());
  ASSERT_TRUE(writeFile(path, bytes).ok());
}

// One launcher world with a published release (so synchronisation succeeds
// and reaches the service steps) and the stand-in's state and record.
struct ServiceCase {
  LauncherCase c{"svc"};
  ServedRelease release{joinPath(c.root(), "server")};
  std::string state = joinPath(c.root(), "sc-state.json");
  std::string record = joinPath(c.root(), "sc-calls.jsonl");
  RunOptions options;

  ServiceCase() {
    release.publish("1", {{"data.txt", "payload"}});
    options.env[kRelayVariable] = release.relay();
    options.env["LUMO_SC_STATE"] = state;
    options.env["LUMO_SC_RECORD"] = record;
    options.exe = standinLauncher();
    options.env["LUMO_PRODUCT_RECORD"] = joinPath(c.root(), "record.json");
  }

  RunResult run() {
    RunResult r = c.run(options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_THAT(r.boxes, ::testing::IsEmpty());
    return r;
  }

  void service(const std::string& binPath) {
    nlohmann::json s = {{"binPath", binPath},
                        {"start", "auto"},
                        {"displayName", kServiceDisplayName},
                        {"state", "running"}};
    put(state, s.dump());
  }
  nlohmann::json serviceNow() const {
    std::string text = readText(state);
    return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
  }

  std::vector<nlohmann::json> calls() const {
    std::vector<nlohmann::json> out;
    std::string text = readText(record);
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      out.push_back(nlohmann::json::parse(text.substr(at, end - at)));
      at = end + 1;
    }
    return out;
  }
  // The argument lists sc received, queries of the configuration and the
  // state left out.
  std::vector<Argv> changes() const {
    std::vector<Argv> out;
    for (const auto& call : calls()) {
      Argv argv = call["argv"].get<Argv>();
      if (argv.empty() || (argv[0] != "qc" && argv[0] != "query")) out.push_back(argv);
    }
    return out;
  }
  // The lines of the service steps in a data folder's log.
  static std::vector<std::string> serviceLines(const std::string& dataDir) {
    std::vector<std::string> out;
    for (const auto& l : logMessages(dataDir))
      for (const char* head : {"служб", "выбран", "стар", "убрана", "права на старую копию"})
        if (l.rfind(head, 0) == 0) out.push_back(l);
    return out;
  }
};

inline std::string programText(const std::string& launcher) {
  return "\"" + launcher + "\" --service";
}

// The sc runs of a running service re-pointed at the launcher: stopped,
// re-pointed, its failure flag set, started again.
inline std::vector<Argv> repointCalls(const std::string& launcher) {
  return {{"stop", kServiceName},
          {"config", kServiceName, "binPath=", programText(launcher)},
          {"failureflag", kServiceName, "1"},
          {"start", kServiceName}};
}

}  // namespace lumo::e2e
