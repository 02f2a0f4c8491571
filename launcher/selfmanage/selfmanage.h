// Keeping one installed copy of the launcher in the data folder and replacing
// it with the server's build. Neither step ever fails towards the update run:
// each says how it ended, which the start-up words for the log
// (startup/self_records.h), and the run goes on.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "records/data_folder.h"
#include "selfmanage/running_image.h"
#include "update/body_bound.h"

namespace lumo {

// How settle ended; each but nothingSaid is one line of the log.
enum class SettleEvent {
  nothingSaid,        // copied nothing and has nothing to say: the same content, or a
                      // file that could not be read, written or renamed
  installed,          // path: the installed launcher, now the running program's copy
  notTheRunningFile,  // path: the running program's; error: why the held file is not it
  keysKept,           // path: the running program's, which checks no signatures
};
struct SettleEnd {
  SettleEvent event = SettleEvent::nothingSaid;
  std::string path;
  std::optional<Error> error;
};

// How selfUpdate ended; each but nothingSaid is one line of the log.
enum class SelfUpdateEvent {
  nothingSaid,       // nothing installed, no document, the same build, or a stop
  signatureRefused,  // error: why the version document's signature is not taken
  documentRefused,   // error: why its stamp is not taken
  failed,            // error: fetching or putting the build in place failed, or the
                     // installed launcher's keys, which a copy without keys acts with,
                     // could not be read
  updated,           // the server's build is in place from the next start on
};
struct SelfUpdateEnd {
  SelfUpdateEvent event = SelfUpdateEvent::nothingSaid;
  std::optional<Error> error;
};

// settle installs the launcher's own copy: it copies the running program's
// file, through the handle held since the start of the run, to the installed
// launcher in the data folder unless that file already has the same content,
// and closes the handle when it returns. The copy goes to
// "morviklumo.exe.part" and is renamed over the installed launcher in one
// step, so a failure anywhere leaves the installed launcher as it was (and
// perhaps the partial file, which the next copy overwrites). Nothing is
// copied, and the end says why, when the held file is not the image the
// process runs (notTheRunningFile), or when the running copy checks no
// signatures and the installed one does (keysKept). A file that could not be
// opened ends the step with nothing to say.
SettleEnd settle(const DataFolder& folder, RunningImage running);

// selfUpdate swaps in the launcher build the server publishes when its digest
// differs from the installed launcher's. Does nothing when there is no
// installed launcher. On success the previous launcher is kept as the old copy
// until the next call; on failure the installed launcher is left (or put back)
// in place.
// A run with release keys (keysOfRun: the build's own or, for a copy without
// them, the installed launcher's) first checks "/get/version.sig" against the
// version document's bytes (signatureRefused, going no further, when it
// fails), then the document's stamp against what the data folder records as
// accepted (documentRefused when it is refused), and refuses a downloaded
// build that carries none of its keys. A copy without keys that cannot read
// the installed launcher's sends no request (failed). A stop request ends the
// step with nothing to say, its unfinished new copy removed.
SelfUpdateEnd selfUpdate(const std::string& relay, const DataFolder& folder,
                         std::stop_token stop = {});

// Downloads url into dest (created or truncated) and checks the bytes' digest
// against expected while writing them: the update engine's verified download
// (fetchVerified), writing straight into dest. Any status but 200 fails with
// "сервер ответил …", a digest that differs with "отпечаток не совпал". On
// failure dest may remain, partly or wholly written; removing it is the
// caller's task. timeout bounds the whole exchange; a stop request ends it at
// the next read; a body longer than maxBytes ends it at once with "ответ
// длиннее файла: больше N байт".
Status fetchTo(const std::string& url, const std::string& dest, const std::string& expected,
               std::chrono::milliseconds timeout, std::stop_token stop = {},
               std::int64_t maxBytes = kBuildBodyBound);

}  // namespace lumo
