/*
 * Reads a release manifest from JSON, judges its paths and writes it back as JSON. The parse
 * functions share readManifest, which walks the object once through a JsonCursor; they differ in
 * whether data after it is refused and whether the file list is kept. A parsed manifest may still
 * be empty or carry paths that break the rule: checkNotEmpty and checkManifestPaths are separate
 * calls, and only parseCopyHead applies the path rule itself. The FileList members pack paths and
 * digests into blocks addressed by number and offset, and encodeManifest goes over them with one
 * reused record.
 */
#include "release/manifest.h"

#include <cstring>
#include <stdexcept>

#include "json/json_cursor.h"
#include "json/json_text.h"
#include "base/paths.h"
#include "base/text.h"

namespace lumo {

namespace {

using Kind = JsonCursor::Kind;

// Peeks rather than reads, so the message names the kind actually found while the value still
// stands unread at the cursor.
Error wrongType(JsonCursor& in, std::string_view key, const char* wanted) {
  return in.fail(
      format("поле %s: ожидалось значение типа %s, а не %s", key, wanted, JsonCursor::kindName(in.peek())));
}

// A string or null (empty).
Status readText(JsonCursor& in, std::string_view key, std::string& out) {
  switch (in.peek()) {
    case Kind::null: out.clear(); return in.readNull();
    case Kind::string: return in.readString(out);
    default: return wrongType(in, key, "строка");
  }
}

// A null counts as 0. The number's own error is wrapped with the field name, which readInt64 is
// not given.
Status readSize(JsonCursor& in, std::string_view key, std::int64_t& out) {
  switch (in.peek()) {
    case Kind::null: out = 0; return in.readNull();
    case Kind::number:
      if (Status s = in.readInt64(out); s.failed()) return wrap(format("поле %s", key), s.error());
      return {};
    default: return wrongType(in, key, "число");
  }
}

Status readFile(JsonCursor& in, file& out) {
  // Cleared rather than replaced: the buffers serve the next file too.
  out.path.clear();
  out.size = 0;
  out.sha256.clear();
  // A null element still gives a record, with an empty path that checkPathRule refuses wherever it
  // is applied.
  if (in.peek() == Kind::null) return in.readNull();
  if (in.peek() != Kind::object) return wrongType(in, "files[]", "объект");
  LUMO_RETURN_IF_FAILED(in.openObject());
  // One slot per field: a key may occur more than once or in another letter case, and take()
  // decides by the rank whether this value replaces the earlier one.
  KeySlot path, size, sha;
  std::string key, text;
  std::int64_t number = 0;
  for (;;) {
    Result<bool> more = in.nextMember(key);
    if (!more.ok()) return more.error();
    if (!*more) return {};
    if (int r = keyRank(key, "path")) {
      // Read into a scratch value first, because the value must be consumed even when the slot
      // then turns it down.
      LUMO_RETURN_IF_FAILED(readText(in, key, text));
      if (path.take(r)) out.path = text;
    } else if (int r = keyRank(key, "size")) {
      LUMO_RETURN_IF_FAILED(readSize(in, key, number));
      if (size.take(r)) out.size = number;
    } else if (int r = keyRank(key, "sha256")) {
      LUMO_RETURN_IF_FAILED(readText(in, key, text));
      if (sha.take(r)) out.sha256 = text;
    } else if (Status s = in.skipValue(); s.failed()) {
      return s;
    }
  }
}

// Reads a "files" list. With keep false nothing is kept: each path is held to
// the path rule as it is read and the first breach goes to breach, so a list
// of any length costs no memory (the local copy read for its version only).
Status readFiles(JsonCursor& in, std::string_view key, FileList& out, bool keep, Status& breach) {
  out.clear();
  // Starts afresh for each list, so a breach in a "files" value that loses its slot does not stick
  // to the one that wins.
  breach = {};
  if (in.peek() == Kind::null) return in.readNull();
  if (in.peek() != Kind::array) return wrongType(in, key, "массив");
  LUMO_RETURN_IF_FAILED(in.openArray());
  file f;
  for (;;) {
    Result<bool> more = in.nextElement();
    if (!more.ok()) return more.error();
    if (!*more) return {};
    LUMO_RETURN_IF_FAILED(readFile(in, f));
    // Without keep, checking ends at the first breach while reading goes on, so a JSON error
    // further down is still reported.
    if (keep)
      out.push_back(f);
    else if (breach.ok())
      breach = checkPathRule(f.path);
  }
}

// filesBreach: see readFiles; set only when keepFiles is false.
Result<manifest> readManifest(JsonCursor& in, bool keepFiles = true, Status* filesBreach = nullptr) {
  manifest m;
  const Kind top = in.peek();
  // null parses as an empty manifest; refusing one is up to checkNotEmpty.
  if (top == Kind::null) {
    if (Status s = in.readNull(); s.failed()) return s.error();
    return m;
  }
  if (top == Kind::end) return in.fail("неожиданный конец данных");
  if (top != Kind::object) return wrongType(in, "манифест", "объект");
  if (Status s = in.openObject(); s.failed()) return s.error();
  KeySlot version, entry, files;
  std::string key, text;
  FileList list;
  Status breach;
  for (;;) {
    Result<bool> more = in.nextMember(key);
    if (!more.ok()) return more.error();
    // Returns at the closing brace without looking at what follows; callers that need the end of
    // the input call expectEnd.
    if (!*more) return m;
    if (int r = keyRank(key, "version")) {
      if (Status s = readText(in, key, text); s.failed()) return s.error();
      if (version.take(r)) m.version = text;
    } else if (int r = keyRank(key, "entry")) {
      if (Status s = readText(in, key, text); s.failed()) return s.error();
      if (entry.take(r)) m.entry = text;
    } else if (int r = keyRank(key, "files")) {
      if (Status s = readFiles(in, key, list, keepFiles, breach); s.failed()) return s.error();
      // List and breach are handed over together, so the reported breach belongs to the list that
      // won.
      if (files.take(r)) {
        m.files = std::move(list);
        if (filesBreach) *filesBreach = std::move(breach);
      }
      list.clear();  // a losing list is not kept until the end
    } else if (Status s = in.skipValue(); s.failed()) {
      return s.error();
    }
  }
}

bool equalsAsciiNoCase(std::string_view a, std::string_view b) { return keyRank(a, b) > 0; }

// Windows opens a device, not a file, for these names, with or without an
// extension and whatever the letter case.
bool isDeviceName(std::string_view element) {
  // "con .tar.gz" gives "con " at the first dot and "con" once the spaces are trimmed, so it
  // counts as a device.
  std::string_view base = element.substr(0, element.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view name : {"CON", "PRN", "AUX", "NUL"})
    if (equalsAsciiNoCase(base, name)) return true;
  // The rest needs three letters and at least one more byte; "COM1.log" splits into "COM" and "1",
  // while "COM10" matches neither form below.
  if (base.size() < 4) return false;
  const std::string_view stem = base.substr(0, 3), number = base.substr(3);
  if (!equalsAsciiNoCase(stem, "COM") && !equalsAsciiNoCase(stem, "LPT")) return false;
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  // These superscript digits take two bytes each in UTF-8, so the one-byte test above cannot catch
  // them.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";  // ¹ ² ³
}

// Why Windows would not store this element of a cleaned path under exactly
// this name (it silently drops a trailing dot or space, and opens a device for
// a device name), or empty when it would.
std::string nameBreach(std::string_view element) {
  if (element.back() == '.' || element.back() == ' ')
    return "Windows отбрасывает точку или пробел в конце имени";
  if (isDeviceName(element)) return "имя устройства Windows";
  return {};
}

void appendHexByte(std::string& out, unsigned char u) {
  out += kLowerHexDigits[u >> 4];
  out += kLowerHexDigits[u & 15];
}

// Why the path holds a character that no Windows name may hold (a NUL would
// also end the name early), or empty when it holds none.
std::string forbiddenCharacter(std::string_view path) {
  for (char c : path) {
    // Bytes of UTF-8 letters outside ASCII are negative in a signed char and would pass for
    // control characters without the cast.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20) {
      std::string why = "управляющий символ 0x";
      appendHexByte(why, u);
      return why + " в имени";
    }
    if (std::string_view("<>\"|?*").find(c) != std::string_view::npos)
      return format("знак %s запрещён в именах Windows", std::string(1, c));
  }
  return {};
}

// The path as one log line can show it: control characters as \xNN.
std::string shownPath(std::string_view path) {
  std::string out;
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20) {
      out += c;
    } else {
      // A line feed becomes the four characters \x0a, so a path cannot break the log line it is
      // shown in.
      out += "\\x";
      appendHexByte(out, u);
    }
  }
  return out;
}

// Upper case does not count: digestText writes lower case, so an upper-case digest kept as bytes
// would come back changed.
bool isLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Exactly 64 lower-case hex digits: the form whose bytes spell it again.
bool isCompactDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!isLowerHexDigit(c)) return false;
  return true;
}

std::uint32_t textLength(std::string_view text) {
  // The top bit of a path's length marks the digest's form.
  if (text.size() >= 0x80000000u) throw std::length_error("FileList: text too long");
  return static_cast<std::uint32_t>(text.size());
}

}  // namespace

FileList::FileList(std::initializer_list<file> files) {
  for (const file& f : files) push_back(f);
}

FileList::FileList(const FileList& other) {
  file f;
  for (std::size_t i = 0; i < other.size(); ++i) {
    other.read(i, f);
    push_back(f);
  }
}

FileList::FileList(FileList&& other) noexcept { *this = std::move(other); }

FileList& FileList::operator=(FileList&& other) noexcept {
  if (this != &other) {
    blocks_ = std::move(other.blocks_);
    chunks_ = std::move(other.chunks_);
    current_ = other.current_;
    used_ = other.used_;
    count_ = other.count_;
    other.clear();
  }
  return *this;
}

FileList& FileList::operator=(const FileList& other) {
  if (this != &other) {
    FileList copy(other);
    *this = std::move(copy);
  }
  return *this;
}

FileList& FileList::operator=(std::initializer_list<file> files) {
  // The initializer list owns its strings, so clearing first cannot take away what is about to be
  // added.
  clear();
  for (const file& f : files) push_back(f);
  return *this;
}

FileList::Record& FileList::at(std::size_t i) { return chunks_[i / kChunkRecords][i % kChunkRecords]; }

const FileList::Record& FileList::at(std::size_t i) const {
  return chunks_[i / kChunkRecords][i % kChunkRecords];
}

FileList::Place FileList::store(std::string_view bytes) {
  // Empty text takes no block; its place is never followed, because text() returns early on length
  // 0.
  if (bytes.empty()) return {};
  const bool own = bytes.size() > kBlockBytes;
  if ((own || kBlockBytes - used_ < bytes.size()) && blocks_.size() >= kMostBlocks)
    throw std::length_error("FileList: too much text");
  if (own) {
    // A block of its own; the shared block being filled stays the current one.
    blocks_.emplace_back(new char[bytes.size()]);
    std::memcpy(blocks_.back().get(), bytes.data(), bytes.size());
    return {static_cast<std::uint32_t>(blocks_.size() - 1) << 16};
  }
  // used_ may reach 65536, which no 16-bit offset can hold, but then no byte is free and a new
  // block resets it to 0 before the place is packed.
  if (kBlockBytes - used_ < bytes.size()) {
    blocks_.emplace_back(new char[kBlockBytes]);
    current_ = blocks_.size() - 1;
    used_ = 0;
  }
  const Place at{static_cast<std::uint32_t>(current_) << 16 | static_cast<std::uint32_t>(used_)};
  std::memcpy(blocks_[current_].get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return at;
}

std::string_view FileList::text(Place at, std::size_t length) const {
  if (length == 0) return {};
  return {blocks_[at.packed >> 16].get() + (at.packed & 0xFFFF), length};
}

std::string_view FileList::digestText(const Record& r, char (&hex)[64]) const {
  // Only the compact form is spelled into hex; otherwise the view points into a block and hex
  // stays untouched. The caller keeps hex alive as long as the result.
  if (!(r.pathLength & kBinaryDigest)) return text(r.digest.text.at, r.digest.text.length);
  for (std::size_t k = 0; k < 32; ++k) {
    hex[2 * k] = kLowerHexDigits[r.digest.bytes[k] >> 4];
    hex[2 * k + 1] = kLowerHexDigits[r.digest.bytes[k] & 15];
  }
  return {hex, 64};
}

void FileList::fill(Record& r, const file& f, const Record* was) {
  r.size = f.size;
  const std::uint32_t pathLength = textLength(f.path);
  if (!was || text(was->path, pathLengthOf(*was)) != f.path) r.path = store(f.path);
  r.pathLength = pathLength;
  // For a digest starting with "a7" the first byte is 10 << 4 | 7, or 167.
  if (isCompactDigest(f.sha256)) {
    for (std::size_t k = 0; k < 32; ++k)
      r.digest.bytes[k] = static_cast<unsigned char>(hexValue(f.sha256[2 * k]) << 4 | hexValue(f.sha256[2 * k + 1]));
    r.pathLength |= kBinaryDigest;
  } else {
    r.digest.text.length = textLength(f.sha256);
    r.digest.text.at = store(f.sha256);
  }
}

void FileList::push_back(const file& f) {
  if (count_ == chunks_.size() * kChunkRecords) chunks_.emplace_back(new Record[kChunkRecords]);
  fill(at(count_), f, nullptr);
  ++count_;
}

void FileList::set(std::size_t i, const file& f) {
  // A copy, because fill overwrites the record while it takes the old path's place and length from
  // was.
  const Record was = at(i);
  fill(at(i), f, &was);
}

void FileList::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  chunks_.clear();
  chunks_.shrink_to_fit();
  current_ = 0;
  used_ = kBlockBytes;
  count_ = 0;
}

const file FileList::operator[](std::size_t i) const {
  file f;
  read(i, f);
  return f;
}

void FileList::read(std::size_t i, file& out) const {
  const Record& r = at(i);
  out.path.assign(text(r.path, pathLengthOf(r)));
  out.size = r.size;
  char hex[64];
  out.sha256.assign(digestText(r, hex));
}

std::string_view FileList::pathAt(std::size_t i) const {
  const Record& r = at(i);
  return text(r.path, pathLengthOf(r));
}

std::int64_t FileList::sizeAt(std::size_t i) const { return at(i).size; }

bool operator==(const FileList& a, const FileList& b) {
  if (a.size() != b.size()) return false;
  char hexA[64], hexB[64];
  for (std::size_t i = 0; i < a.size(); ++i) {
    const FileList::Record &ra = a.at(i), &rb = b.at(i);
    if (ra.size != rb.size || a.pathAt(i) != b.pathAt(i) ||
        a.digestText(ra, hexA) != b.digestText(rb, hexB))
      return false;
  }
  return true;
}

Result<manifest> parseManifestReply(std::string_view bytes) {
  JsonCursor in(bytes);
  return readManifest(in);
}

Result<manifest> parseManifestReply(JsonCursor& in) { return readManifest(in); }

Result<manifest> parseManifestCopy(std::string_view bytes) {
  JsonCursor in(bytes);
  Result<manifest> m = readManifest(in);
  if (!m.ok()) return m;
  if (Status s = in.expectEnd(); s.failed()) return s.error();
  return m;
}

Result<manifest> parseCopyHead(JsonCursor& in) {
  Status breach;
  Result<manifest> m = readManifest(in, /*keepFiles=*/false, &breach);
  if (!m.ok()) return m;
  // The whole input must parse before a path breach is reported, so broken JSON wins over a bad
  // path.
  if (Status s = in.expectEnd(); s.failed()) return s.error();
  if (breach.failed()) return breach.error();
  if (Status s = checkManifestPaths(*m); s.failed()) return s.error();  // the entry
  return m;
}

Result<manifest> parseCopyHead(std::string_view bytes) {
  JsonCursor in(bytes);
  return parseCopyHead(in);
}

Status checkNotEmpty(const manifest& m) {
  // An absent, null or empty "files" list ends up here as zero files.
  if (m.files.empty()) return Error("пустой манифест");
  return {};
}

Status checkPathRule(std::string_view path) {
  const std::string shown = shownPath(path);
  const auto refuse = [&](std::string_view why = {}) {
    if (why.empty()) return Error(format("недопустимый путь в манифесте: %s", shown));
    return Error(format("недопустимый путь в манифесте: %s: %s", shown, why));
  };
  // A colon would name a drive, as in C:, or an alternate data stream of a file.
  if (path.empty() || path.find(':') != std::string_view::npos) return refuse();
  if (path[0] == '/' || path[0] == '\\') return refuse();
  // Checked on the path as sent: the same text is also the download address.
  if (const std::string why = forbiddenCharacter(path); !why.empty()) return refuse(why);
  const std::string cleaned = cleanPath(path);
  // Tested after cleaning, so a climb hidden in the middle, such as a/../../b, shows up as a
  // leading "..". The backslash matters: a name like "..x" does not climb.
  if (cleaned == "." || cleaned == ".." || cleaned.starts_with("..\\")) return refuse();
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = cleaned.find('\\', start);
    // On the last element end is npos, and npos - start is still far longer than the text, so
    // substr takes the rest.
    if (const std::string why = nameBreach(std::string_view(cleaned).substr(start, end - start)); !why.empty())
      return refuse(why);
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

Status checkManifestPaths(const manifest& m) {
  for (std::size_t i = 0; i < m.files.size(); ++i)
    LUMO_RETURN_IF_FAILED(checkPathRule(m.files.pathAt(i)));
  // An entry may be absent; only one that is given has to follow the rule.
  if (!m.entry.empty())
    LUMO_RETURN_IF_FAILED(checkPathRule(m.entry));
  return {};
}

std::string localTargetPath(std::string_view appDir, std::string_view path) {
  return joinPath(appDir, path);
}

Status encodeManifest(const manifest& m, const PieceSink& put) {
  // Handed out in pieces: a release of a hundred thousand files would
  // otherwise be a second copy of the list in memory.
  constexpr std::size_t kPiece = 64 * 1024;
  std::string out = "{\n  \"version\": ";
  appendJsonString(out, m.version);
  out += ",\n  \"entry\": ";
  appendJsonString(out, m.entry);
  out += ",\n  \"files\": [";
  file f;
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    m.files.read(i, f);
    out += i == 0 ? "\n    {\n      \"path\": " : ",\n    {\n      \"path\": ";
    appendJsonString(out, f.path);
    out += ",\n      \"size\": ";
    out += std::to_string(f.size);
    out += ",\n      \"sha256\": ";
    appendJsonString(out, f.sha256);
    out += "\n    }";
    // Tested between records, so a piece may run past 64 KiB by up to one record. The sink sees a
    // view of a buffer that is reused at once, so it must copy what it keeps.
    if (out.size() >= kPiece) {
      LUMO_RETURN_IF_FAILED(put(out));
      out.clear();
    }
  }
  // An empty list stays "[]" on one line. The buffer now holds at least this ending, so the last
  // piece is never empty.
  out += m.files.empty() ? "]\n}" : "\n  ]\n}";
  return put(out);
}

std::string encodeManifest(const manifest& m) {
  std::string whole;
  (void)encodeManifest(m, [&](std::string_view piece) -> Status {
    whole += piece;
    return {};
  });  // appending cannot fail
  return whole;
}

}  // namespace lumo
