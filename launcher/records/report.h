// The launcher's three ways of telling what happened, all in the data folder:
// the log, the status file and the failure report. None of them ever fails
// towards its caller: what cannot be written is lost without a word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/product_names.h"
#include "base/text.h"
#include "records/report_format.h"

namespace lumo {

// Appends one line (local time, message, CR LF) to "launcher.log"; the file is
// opened and closed for every line.
void logMessage(const std::string& dataDir, std::string_view message);

template <class... A>
void logf(const std::string& dataDir, std::string_view fmt, const A&... args) {
  logMessage(dataDir, format(fmt, args...));
}

// Replaces "update.json" with one compact record: written beside it and renamed
// over it, or written in place when another program holds it open. A record
// whose bytes equal the last one this process wrote there successfully is not
// written again: the progress asks for a record on every read of a download.
void writeState(const std::string& dataDir, std::string_view status, std::string_view version,
                std::int64_t percent);

// An error message box with the given caption (the launcher's own reports pass
// kCaption); returns when dismissed.
// Owned by the window the owner callback names at that moment, if any; when
// that window is gone by the time the box opens, the box is shown without an
// owner rather than not at all. Nothing is shown once boxes are off.
void messageBox(std::string_view caption, std::string_view text);

// Names the callback that messageBox asks for its owner window (a window
// handle, 0 for none). Set once at start; without it boxes have no owner.
void ownMessageBoxesBy(std::uintptr_t (*owner)());

// Logs "ОШИБКА: " and the message, marks the status failed, shows the box.
void failMessage(const std::string& dataDir, const std::string& message);

// From now on no message box is shown; failure reports still log and write
// the status. Under the service manager nobody could see or dismiss a box,
// and it would hold the service forever.
void turnOffMessageBoxes();

template <class... A>
void fail(const std::string& dataDir, std::string_view fmt, const A&... args) {
  failMessage(dataDir, format(fmt, args...));
}

// The caption of the launcher's error message boxes.
inline constexpr const char* kCaption = kLauncherName;

}  // namespace lumo
