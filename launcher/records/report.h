// The launcher's three ways of telling what happened, all in the data folder:
// the log, the status file and the failure report; and the error message box
// the report shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/product_names.h"
#include "base/text.h"
#include "records/report_format.h"

namespace lumo {

// The records of one data folder: its log, its status file and its failure
// report, the launcher's three ways of telling what happened. DataFolder
// (records/data_folder.h) hands them out; a copy writes to the same files. None
// of them ever fails towards its caller: what cannot be written is lost
// without a word.
class Records {
 public:
  Records(std::string logFile, std::string statusFile)
      : logFile_(std::move(logFile)), statusFile_(std::move(statusFile)) {}

  // logf: appends one line to the log ("launcher.log"): the local time, the
  // format filled with the values (base/text.h), CR LF. The file is opened and
  // closed for every line. Every format is a line of docs/support.md's table.
  template <class... A>
  void logf(std::string_view fmt, const A&... args) const {
    logMessage(format(fmt, args...));
  }
  // logf with the message already made.
  void logMessage(std::string_view message) const;

  // writeState: replaces the status file ("update.json") with one compact
  // record: written beside it and renamed over it, or written in place when
  // another program holds it open. A record whose bytes equal the last one this
  // process wrote there successfully is not written again: the progress asks
  // for a record on every read of a download.
  void writeState(std::string_view status, std::string_view version, std::int64_t percent) const;

  // fail: the failure report. Logs "ОШИБКА: " and the message, marks the
  // status failed, shows the message in an error box (messageBox), and
  // returns once the box is dismissed; the caller decides what follows.
  template <class... A>
  void fail(std::string_view fmt, const A&... args) const {
    failMessage(format(fmt, args...));
  }
  // fail with the message already made.
  void failMessage(const std::string& message) const;

 private:
  std::string logFile_;
  std::string statusFile_;
};

// An error message box with the given caption (the launcher's own reports pass
// kCaption); returns when dismissed.
// Owned by the window the owner callback names at that moment, if any; when
// that window is gone by the time the box opens, the box is shown without an
// owner rather than not at all. Nothing is shown once boxes are off.
void messageBox(std::string_view caption, std::string_view text);

// Names the callback that messageBox asks for its owner window (a window
// handle, 0 for none). Set once at start; without it boxes have no owner.
void ownMessageBoxesBy(std::uintptr_t (*owner)());

// From now on no message box is shown; failure reports still log and write
// the status. Under the service manager nobody could see or dismiss a box,
// and it would hold the service forever.
void turnOffMessageBoxes();

// The caption of the launcher's error message boxes.
inline constexpr const char* kCaption = kLauncherName;

}  // namespace lumo
