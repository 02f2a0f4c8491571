// Keeping one installed copy of the launcher in the data folder and replacing
// it with the server's build. Neither step ever fails towards the update run:
// what goes wrong is logged (or passed over) and the run goes on.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "records/data_folder.h"
#include "selfmanage/running_image.h"

namespace lumo {

// The two names the swap of the installed launcher (kInstalledName) goes through.
inline constexpr const char* kNewCopyName = "morviklumo.new.exe";
inline constexpr const char* kOldCopyName = "morviklumo.old.exe";

// settle installs the launcher's own copy: it copies the running program's
// file, through the handle held since the start of the run, to
// "morviklumo.exe" in the data folder unless that file already has the same
// content, and closes the handle when it returns. The copy goes to
// "morviklumo.exe.part" and is renamed over the installed launcher in one
// step, so a failure anywhere leaves the installed launcher as it was (and
// perhaps the partial file, which the next copy overwrites). Nothing is
// copied, and one line says why, when the held file is not the image the
// process runs ("загрузчик не установлен: … не тот файл, что запущен: …"), or
// when the running copy checks no signatures and the installed one does
// ("загрузчик с ключами подписи не заменён копией без них: …"). A file that
// could not be opened ends the step silently.
void settle(const std::string& dataDir, RunningImage running);

// Swaps in the launcher build the server publishes when its digest differs
// from the installed launcher's. Does nothing when there is no installed
// launcher. On success the previous launcher is kept as "morviklumo.old.exe"
// until the next call; on failure the installed launcher is left (or put
// back) in place.
// A build with release keys first checks "/get/version.sig" against the
// version document's bytes (logging "подпись документа версии не
// подтверждена: …" and going no further when it fails), then the document's
// stamp against what the data folder records as accepted (logging "документ
// версии отклонён: …" and going no further when it is refused), and refuses a
// downloaded build that carries none of its keys. A stop request ends the
// step without a word, its unfinished new copy removed.
void selfUpdate(const std::string& relay, const std::string& dataDir, std::stop_token stop = {});

// Downloads url into dest (created or truncated) and checks the bytes' digest
// against expected while writing them: the update engine's verified download
// (fetchVerified), writing straight into dest. Any status but 200 fails with
// "сервер ответил …", a digest that differs with "отпечаток не совпал". On
// failure dest may remain, partly or wholly written; removing it is the
// caller's task. timeout bounds the whole exchange; a stop request ends it at
// the next read.
Status fetchTo(const std::string& url, const std::string& dest, const std::string& expected,
               std::chrono::milliseconds timeout, std::stop_token stop = {});

}  // namespace lumo
