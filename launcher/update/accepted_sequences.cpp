#include "update/accepted_sequences.h"

#include <chrono>
#include <optional>

#include "base/fs.h"
#include "base/paths.h"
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
  auto info = statPath(path);
  if (!info.ok()) {
    if (info.error().kind() == ErrorKind::notFound) return std::optional<std::string>();
    return info.error();
  }
  if (info->isDir) return Error("это папка");
  if (info->size > static_cast<std::int64_t>(kStateLimit)) return Error("длиннее 4 КиБ");
  LUMO_ASSIGN_OR_RETURN(std::string text, readFile(path));
  return std::optional<std::string>(std::move(text));
}

// No other account may change which releases count as accepted.
Result<UniqueLocal> stateDescriptor(const std::string& dataDir) {
  LUMO_ASSIGN_OR_RETURN(const UniqueFile folder, openFolderItself(dataDir, 0));
  LUMO_ASSIGN_OR_RETURN(const FolderRights rights, readRights(folder.get()));
  return descriptorFrom(privateRecordSddl(rights.owner));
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

Status acceptSignedDocumentAt(const DataFolder& folder, const DocumentStamp& stamp,
                              DocumentType wanted, std::int64_t now) {
  const std::string& path = folder.acceptedSequences();
  const std::string& dataDir = folder.dir();
  auto text = readState(path);
  if (!text.ok()) return unreadable(text.error());
  AcceptedSequences before;
  if (text->has_value()) {
    auto parsed = parseAcceptedSequences(**text);
    if (!parsed.ok()) return unreadable(parsed.error());
    before = *parsed;
  }
  LUMO_ASSIGN_OR_RETURN(const AcceptedSequences after, acceptStamp(stamp, wanted, before, now));
  if (after == before) return {};
  return writeState(dataDir, path, after);
}

Status acceptSignedDocument(const DataFolder& folder, const DocumentStamp& stamp,
                            DocumentType wanted) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return acceptSignedDocumentAt(folder, stamp, wanted, now.count());
}

}  // namespace lumo
