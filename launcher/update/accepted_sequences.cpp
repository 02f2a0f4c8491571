#include "update/accepted_sequences.h"

#include <windows.h>

#include <chrono>
#include <optional>

#include "base/fs.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "base/text.h"
#include "records/folder_rights.h"
#include "records/folder_security.h"

namespace lumo {

namespace {

// A few dozen bytes are written; anything much longer was never ours.
constexpr std::size_t kStateLimit = 4096;

Error unreadable(Error cause) {
  return wrap(format("файл принятых выпусков %s не прочитан", kAcceptedSequencesName),
              std::move(cause));
}

// The state file's text; none when there is no such file. Any other failure
// to reach it is an error: a file that is there but unreadable must not count
// as nothing accepted.
Result<std::optional<std::string>> readState(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(systemPath(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return std::optional<std::string>();
    return errorFromCode(code);
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Error("это папка");
  if (data.nFileSizeHigh != 0 || data.nFileSizeLow > kStateLimit) return Error("длиннее 4 КиБ");
  auto text = readFile(path);
  if (!text.ok()) return text.error();
  return std::optional<std::string>(std::move(text.value()));
}

// No other account may change which releases count as accepted.
Result<UniqueLocal> stateDescriptor(const std::string& dataDir) {
  auto folder = openFolderItself(dataDir, 0);
  if (!folder.ok()) return folder.error();
  auto rights = readRights(folder->get());
  if (!rights.ok()) return rights.error();
  return descriptorFrom(privateRecordSddl(rights->owner));
}

Status writeState(const std::string& dataDir, const std::string& path,
                  const AcceptedSequences& accepted) {
  auto descriptor = stateDescriptor(dataDir);
  Status written =
      descriptor.ok() ? writeFileDurably(path, encodeAcceptedSequences(accepted), descriptor->get())
                      : Status(descriptor.error());
  if (written.failed())
    return wrap(format("файл принятых выпусков %s не записан", kAcceptedSequencesName),
                written.error());
  return {};
}

}  // namespace

Status acceptSignedDocumentAt(const std::string& dataDir, const DocumentStamp& stamp,
                              DocumentType wanted, std::int64_t now) {
  const std::string path = joinPath(dataDir, kAcceptedSequencesName);
  auto text = readState(path);
  if (!text.ok()) return unreadable(text.error());
  AcceptedSequences before;
  if (text->has_value()) {
    auto parsed = parseAcceptedSequences(**text);
    if (!parsed.ok()) return unreadable(parsed.error());
    before = *parsed;
  }
  auto after = acceptStamp(stamp, wanted, before, now);
  if (!after.ok()) return after.error();
  if (*after == before) return {};
  return writeState(dataDir, path, *after);
}

Status acceptSignedDocument(const std::string& dataDir, const DocumentStamp& stamp,
                            DocumentType wanted) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return acceptSignedDocumentAt(dataDir, stamp, wanted, now.count());
}

}  // namespace lumo
