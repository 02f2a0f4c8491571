// What a launcher built with release keys (LUMO_RELEASE_KEYS) checks before it
// acts: the signature file of a document it read, and the keys of a launcher
// build before it swaps that build in. A run checks with keysOfRun: a build
// without keys run where the installed launcher has none calls none of it and
// sends no request for a signature.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"
#include "update/sha256.h"
#include "update/signature.h"

namespace lumo {

// The keys this executable carries in its resource, read once per process.
// Not enforced when it carries none; enforced with no keys, so that nothing is
// accepted, when the resource cannot be read or has more than one language
// entry.
const KeyRing& builtInKeys();

// The keys this run acts with (keysOfRun): this executable's own, or, when it
// carries none, those of the installed launcher at path, read from its file
// as it is now. Nothing at path: the executable's own. Fails, with
// "установленный загрузчик: " and the cause, when the file is there but cannot
// be read, or its keys cannot.
Result<KeyRing> keysOfRun(const std::string& installedLauncher);

// GETs the signature file at endpoint ("/get/manifest.json.sig") under the
// base address within 30 seconds (status 200 only, at most 16 KiB) and accepts
// the document, given as its digest, when one of its signatures verifies with
// one of the keys (acceptSignatures). Errors name the file: "<file>: сервер
// ответил 404 Not Found", "<file>: файл подписи пуст", ... A stop request ends
// the request where it is, with stopRequestError() (base/stop.h) after the
// file's name, rather than after the request's time-out.
Status checkSignedDocument(const std::string& relay, std::string_view endpoint,
                           const Sha256::Digest& digest, const KeyRing& keys, std::stop_token stop);

// Whether the launcher build at path carries at least one of the keys. Fails
// with "в новой сборке нет ни одного из ключей подписи этого загрузчика", or
// with the reading error of the file or of its resources.
Status checkBuildCarriesKeys(const std::string& path, const KeyRing& keys);

}  // namespace lumo
