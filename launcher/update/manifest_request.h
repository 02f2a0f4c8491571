// The manifest request.
#pragma once

#include <stop_token>
#include <string>

#include "base/error.h"
#include "records/data_folder.h"
#include "release/manifest.h"

namespace lumo {

// GETs "/get/manifest.json" under the base address within 30 seconds and reads
// the first JSON value of the body. Fails with the transport error, "сервер
// ответил %s", the JSON reader's error, "пустой манифест", or the path rule's
// error; the manifest is usable only on success. A run with release keys
// (keysOfRun: the build's own or, for a copy without them, the installed
// launcher's; its failure comes before any request) also fetches "/get/manifest.json.sig" once the whole reply is in and fails
// with "подпись манифеста не подтверждена: …" unless it verifies the reply's
// exact bytes, and then holds the manifest to its stamp against what the data
// folder records as accepted (acceptSignedDocument), recording it in turn. A
// stop request ends the reading with stopRequestError() (base/stop.h).
Result<manifest> fetchManifest(const std::string& relay, const DataFolder& folder,
                               std::stop_token stop = {});

}  // namespace lumo
