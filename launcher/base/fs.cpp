#include "base/fs.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "base/paths.h"
#include "base/random.h"
#include "base/syserror.h"
#include "base/text.h"

namespace lumo {

std::wstring systemPath(std::string_view path) {
  std::wstring plain = utf16(path).value_or(L"");
  if (plain.size() <= kPlainPathLimit) return plain;
  std::string full(path);
  if (!isFullPath(full)) {
    DWORD n = GetFullPathNameW(plain.c_str(), 0, nullptr, nullptr);
    if (n == 0) return plain;  // the call that gets it reports the failure
    std::wstring buf(n, L'\0');
    n = GetFullPathNameW(plain.c_str(), n, buf.data(), nullptr);
    if (n == 0 || n >= buf.size()) return plain;
    buf.resize(n);
    full = utf8(buf);
  }
  return utf16(extendedPath(full)).value_or(L"");
}

namespace {
std::wstring wpath(std::string_view p) { return systemPath(p); }

// Clears the read-only attribute so delete and replace work on such files.
void makeWritable(const std::wstring& p) {
  DWORD attrs = GetFileAttributesW(p.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would look
  // read-only. Failures here go unreported, since the delete or rename that follows gives its own
  // error.
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(p.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
}

// Right after the refused rename.
Error renameError(std::string_view from, std::string_view to) {
  return lastErrorIn("не переименовать ", from, " в ", to);
}

// replaceFile with further MoveFileExW flags.
Status replaceFile(std::string_view from, std::string_view to, DWORD extraFlags) {
  const std::wstring wfrom = wpath(from), wto = wpath(to);
  makeWritable(wto);
  if (!MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING | extraFlags))
    return renameError(from, to);
  return {};
}

// The name a rename of an open file takes: the system's own form of the full
// path ("\??\C:\..."), which the call passes on as it is.
std::wstring nativeFullPath(std::string_view path) {
  const std::wstring w = wpath(path);
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  if (n > 0) n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) full = w;  // the rename reports what is wrong with it
  else full.resize(n);
  if (full.starts_with(L"\\\\?\\")) return L"\\??\\" + full.substr(4);
  if (full.starts_with(L"\\\\")) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// The name the system gives the object open through h, in the form the flags
// of GetFinalPathNameByHandleW ask for, however long.
Result<std::string> handleName(HANDLE h, DWORD flags) {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD n =
        GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), flags);
    if (n == 0) return lastError();
    if (n < name.size()) return utf8(std::wstring_view(name.data(), n));
    name.resize(n + 1);
  }
}
}  // namespace

Result<FileInfo> statPath(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  const std::wstring w = wpath(path);
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) return lastError();
  FileInfo info;
  info.isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 5 give 4294967301.
  info.size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return info;
}

bool pathExists(std::string_view path) { return statPath(path).ok(); }

Status makeDirs(std::string_view path) {
  std::string clean = cleanPath(path);
  auto info = statPath(clean);
  if (info.ok()) {
    if (info->isDir) return {};
    return Error("не создать папку " + clean + ": на её месте не папка");
  }
  std::string parent = parentDir(clean);
  if (parent != clean && parent != "." && !parent.empty()) {
    LUMO_RETURN_IF_FAILED(makeDirs(parent));
  }
  const std::wstring w = wpath(clean);
  if (!CreateDirectoryW(w.c_str(), nullptr)) {
    Error e = lastErrorIn("не создать папку ", clean);
    // Another process may have made it meanwhile.
    auto again = statPath(clean);
    if (again.ok() && again->isDir) return {};
    return e;
  }
  return {};
}

Result<DiskFile> DiskFile::open(std::string_view path, Mode mode) {
  DWORD access = GENERIC_READ, share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        disposition = OPEN_EXISTING;
  if (mode == Mode::createTruncate)
    access = GENERIC_READ | GENERIC_WRITE, disposition = CREATE_ALWAYS;
  // Only for files of the launcher's own: asking to delete also fails while
  // another program holds the file without sharing that.
  if (mode == Mode::createToRename || mode == Mode::continueToRename) {
    access = GENERIC_READ | GENERIC_WRITE | DELETE;
    disposition = mode == Mode::createToRename ? CREATE_ALWAYS : OPEN_EXISTING;
    share = FILE_SHARE_READ;
  }
  if (mode == Mode::createNew) access = GENERIC_WRITE, disposition = CREATE_NEW;
  if (mode == Mode::readHeld) share = FILE_SHARE_READ | FILE_SHARE_DELETE;
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (mode == Mode::readThrough ? FILE_FLAG_SEQUENTIAL_SCAN : 0);
  const std::wstring w = wpath(path);
  HANDLE h = CreateFileW(w.c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastErrorIn("не открыть ", path);
  return DiskFile(UniqueFile(h), path);
}

Result<std::size_t> DiskFile::read(void* buf, std::size_t n) {
  DWORD got = 0;
  DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  if (!ReadFile(h_.get(), buf, want, &got, nullptr)) return lastErrorIn("не прочитать");
  return static_cast<std::size_t>(got);
}

Result<std::string> DiskFile::readToEnd() {
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = read(buf, sizeof buf);
    if (!n.ok()) return wrap("не прочитать " + path_, n.error().root());
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

Result<std::string> DiskFile::systemName() const {
  auto name = handleName(h_.get(), FILE_NAME_OPENED | VOLUME_NAME_NT);
  if (!name.ok()) return wrap("не узнать имя " + path_, name.error());
  return name;
}

Status DiskFile::write(const void* buf, std::size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    DWORD chunk = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n), put = 0;
    if (!WriteFile(h_.get(), p, chunk, &put, nullptr)) return lastErrorIn("не записать");
    if (put == 0) return Error("не записать: записано 0 байт");
    p += put;
    n -= put;
  }
  return {};
}

Result<std::int64_t> DiskFile::size() {
  LARGE_INTEGER n{};
  if (!GetFileSizeEx(h_.get(), &n)) return lastErrorIn("не узнать размер ", path_);
  return static_cast<std::int64_t>(n.QuadPart);
}

Status DiskFile::truncateTo(std::int64_t size) {
  LARGE_INTEGER at{};
  at.QuadPart = size;
  if (!SetFilePointerEx(h_.get(), at, nullptr, FILE_BEGIN) || !SetEndOfFile(h_.get()))
    return lastErrorIn("не обрезать ", path_);
  return {};
}

Status renameOpened(HANDLE h, std::string_view from, std::string_view to, bool replace) {
  const std::wstring name = nativeFullPath(to);
  const std::size_t nameBytes = name.size() * sizeof(wchar_t);
  // The structure ends in the name, which runs on past it.
  std::vector<unsigned char> info(offsetof(FILE_RENAME_INFO, FileName) + nameBytes +
                                  sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, name.c_str(), nameBytes + sizeof(wchar_t));
  if (!SetFileInformationByHandle(h, FileRenameInfo, rename, static_cast<DWORD>(info.size())))
    return renameError(from, to);
  return {};
}

Result<std::string> finalPath(HANDLE h) {
  return handleName(h, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
}

Status DiskFile::renameOver(std::string_view to) {
  makeWritable(wpath(to));
  LUMO_RETURN_IF_FAILED(renameOpened(h_.get(), path_, to, true));
  path_ = to;
  return {};
}

Status DiskFile::close() {
  if (!h_) return {};
  if (!CloseHandle(h_.release())) return lastErrorIn("не закрыть");
  return {};
}

Result<std::string> readFile(std::string_view path) {
  LUMO_ASSIGN_OR_RETURN(DiskFile f, DiskFile::open(path, DiskFile::Mode::read));
  return f.readToEnd();
}

namespace {

Status writePieces(DiskFile& f, std::string_view path, const PiecesProducer& produce) {
  return produce([&](std::string_view piece) -> Status {
    if (Status w = f.write(piece.data(), piece.size()); w.failed())
      return wrap("не записать " + std::string(path), w.error().root());
    return {};
  });
}

Status writeFilePieces(std::string_view path, const PiecesProducer& produce) {
  LUMO_ASSIGN_OR_RETURN(DiskFile f, DiskFile::open(path, DiskFile::Mode::createTruncate));
  LUMO_RETURN_IF_FAILED(writePieces(f, path, produce));
  return f.close();
}

PiecesProducer whole(std::string_view bytes) {
  // Captures the view, not the bytes, so they must outlive the producer; both callers use it up
  // before they return.
  return [bytes](const std::function<Status(std::string_view)>& put) { return put(bytes); };
}

Status writeReplacing(std::string_view path, const PiecesProducer& produce, WhenHeld whenHeld) {
  auto name = uniqueName(std::string(path) + ".tmp");
  if (!name.ok()) return wrap("не записать " + std::string(path), name.error());
  const std::string& tmp = name.value();
  LUMO_ASSIGN_OR_RETURN(DiskFile f, DiskFile::open(tmp, DiskFile::Mode::createToRename));
  // Removing the temporary file is tidy-up: the error to report is the one
  // that stopped the write, not whether the leftover could be deleted.
  if (Status s = writePieces(f, tmp, produce); s.failed()) {
    (void)f.close();
    (void)removeFile(tmp);
    return s;
  }
  if (Status s = f.renameOver(path); s.failed()) {
    (void)f.close();
    (void)removeFile(tmp);
    const bool held = s.error().kind() == ErrorKind::denied;
    if (held && whenHeld == WhenHeld::writeInPlace) return writeFilePieces(path, produce);
    return s;
  }
  return f.close();
}

}  // namespace

Status writeFile(std::string_view path, std::string_view bytes) {
  return writeFilePieces(path, whole(bytes));
}

Status writeFileReplacing(std::string_view path, std::string_view bytes, WhenHeld whenHeld) {
  return writeReplacing(path, whole(bytes), whenHeld);
}

Status writeFileReplacing(std::string_view path, const PiecesProducer& produce) {
  // With WhenHeld::fail the in-place route is never taken, so a caller's producer runs at most
  // once.
  return writeReplacing(path, produce, WhenHeld::fail);
}

Status writeFileDurably(std::string_view path, std::string_view bytes,
                        PSECURITY_DESCRIPTOR descriptor) {
  auto name = uniqueName(std::string(path) + ".tmp");
  if (!name.ok()) return wrap("не записать " + std::string(path), name.error());
  const std::string& tmp = name.value();
  SECURITY_ATTRIBUTES sa{sizeof sa, descriptor, FALSE};
  UniqueFile h(CreateFileW(wpath(tmp).c_str(), GENERIC_WRITE, 0, descriptor ? &sa : nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return lastErrorIn("не открыть ", tmp);
  DWORD put = 0;
  Status written;
  if (!WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
      !FlushFileBuffers(h.get()))
    written = lastErrorIn("не записать ", tmp);
  else if (put != bytes.size()) written = Error("не записать " + tmp + ": записано не всё");
  h.reset();
  if (written.ok()) written = replaceFileDurably(tmp, path);
  // Removing the temporary file is tidy-up: the failure to report is the
  // write's or the rename's.
  if (written.failed()) (void)removeFile(tmp);
  return written;
}

Status appendFile(std::string_view path, std::string_view bytes) {
  const std::wstring w = wpath(path);
  HANDLE h = CreateFileW(w.c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastErrorIn("не открыть ", path);
  UniqueFile f(h);
  DWORD put = 0;
  if (!WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr))
    return lastErrorIn("не записать ", path);
  return {};
}

// The third argument selects the overload with flags, so this does not call itself.
Status replaceFile(std::string_view from, std::string_view to) { return replaceFile(from, to, 0); }

Status replaceFileDurably(std::string_view from, std::string_view to) {
  return replaceFile(from, to, MOVEFILE_WRITE_THROUGH);
}

Status flushToDisk(std::string_view path) {
  const std::wstring w = wpath(path);
  UniqueFile h(CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return lastErrorIn("не сбросить на диск ", path);
  if (!FlushFileBuffers(h.get())) return lastErrorIn("не сбросить на диск ", path);
  return {};
}

namespace {
// Deletes with the given call; a read-only entry refuses with access denied,
// so its attribute is cleared and the call tried once more.
Status removeWritable(std::string_view path, BOOL(WINAPI* remove)(LPCWSTR)) {
  std::wstring w = wpath(path);
  if (remove(w.c_str())) return {};
  DWORD code = GetLastError();
  if (code == ERROR_ACCESS_DENIED) {
    makeWritable(w);
    if (remove(w.c_str())) return {};
    code = GetLastError();
  }
  return wrap("не удалить " + std::string(path), errorFromCode(code));
}
}  // namespace

Status removeFile(std::string_view path) { return removeWritable(path, DeleteFileW); }

Status removeDir(std::string_view path) { return removeWritable(path, RemoveDirectoryW); }

Result<std::string> exePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return lastError();
    if (n < buf.size()) return utf8(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

std::string getEnv(std::string_view name) {
  std::wstring wname = utf16(name).value_or(L"");
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(n);
  return utf8(value);
}

}  // namespace lumo
