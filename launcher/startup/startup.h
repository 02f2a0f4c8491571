// The start-up spine: the server address, the data folder and the update run.
#pragma once

#include <stop_token>
#include <string>

#include "records/data_folder.h"
#include "selfmanage/running_image.h"

namespace lumo {

// The server base address, worked out once at start.
std::string relayURL();
// The data folder: machine-wide, per-user or under the profile. May secure the
// machine-wide folder and run the probe there.
std::string rootDir();

// prepare is the whole update run: self-install (from running, the program's
// own file held since the start), self-update, synchronise, fall back. Reports
// its own failures; never fails towards the caller. A stop request (the
// service being stopped) ends it early with one log line and nothing else
// reported: no failure, and no "uptodate" record.
void prepare(const std::string& relay, const DataFolder& folder, RunningImage running,
             std::stop_token stop = {});

// The whole run; returns the process's exit status, which is always 0.
int runLauncher();

}  // namespace lumo
