#include "release/manifest_parse.h"

#include "json/json_fields.h"
#include "release/path_rule.h"

namespace lumo {

namespace {

using Kind = JsonCursor::Kind;

// Reads the files of one list into a record reused from file to file, so a
// list of a hundred thousand files makes its fields table once.
class FileReader {
 public:
  explicit FileReader(JsonCursor& in) : in_(in) {}
  // The fields' readers point at this one.
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // One entry of the list; null gives an empty file.
  Status read(file& out) {
    // Cleared rather than replaced: the buffers serve the next file too.
    out.path.clear();
    out.size = 0;
    out.sha256.clear();
    out_ = &out;
    return readFields(in_, fields_, [this] { return wrongFieldType(in_, "files[]", "объект"); });
  }

 private:
  JsonCursor& in_;
  file* out_ = nullptr;
  std::string text_;
  std::optional<std::int64_t> number_;
  const JsonField fields_[3] = {
      {"path",
       [this](std::string_view key, FieldClaim claim) -> Status {
         LUMO_RETURN_IF_FAILED(readStringOrNull(in_, key, text_));
         if (claim.take()) out_->path = text_;
         return {};
       }},
      {"size",
       [this](std::string_view key, FieldClaim claim) -> Status {
         // null is a size of 0
         LUMO_RETURN_IF_FAILED(readIntegerOrNull(in_, key, number_));
         if (claim.take()) out_->size = number_.value_or(0);
         return {};
       }},
      {"sha256",
       [this](std::string_view key, FieldClaim claim) -> Status {
         LUMO_RETURN_IF_FAILED(readStringOrNull(in_, key, text_));
         if (claim.take()) out_->sha256 = text_;
         return {};
       }},
  };
};

// Reads a "files" list. With keep false nothing is kept: each path is held to
// the path rule as it is read and the first breach goes to breach, so a list
// of any length costs no memory (the local copy read for its version only).
Status readFiles(JsonCursor& in, std::string_view key, FileList& out, bool keep, Status& breach) {
  out.clear();
  breach = {};
  if (in.peek() == Kind::null) return in.readNull();
  if (in.peek() != Kind::array) return wrongFieldType(in, key, "массив");
  LUMO_RETURN_IF_FAILED(in.openArray());
  FileReader reader(in);
  file f;
  for (;;) {
    LUMO_ASSIGN_OR_RETURN(const bool more, in.nextElement());
    if (!more) return {};
    LUMO_RETURN_IF_FAILED(reader.read(f));
    if (keep) out.push_back(f);
    else if (breach.ok()) breach = checkPathRule(f.path);
  }
}

// filesBreach: see readFiles; set only when keepFiles is false. stamp, when
// given, receives the stamp's keys (StampFields).
Result<manifest> readManifest(JsonCursor& in, bool keepFiles = true, Status* filesBreach = nullptr,
                              DocumentStamp* stamp = nullptr) {
  manifest m;
  const StampFields stampFields(in, stamp);
  std::string text;
  FileList list;
  Status breach;
  const JsonField fields[] = {
      {"version",
       [&](std::string_view key, FieldClaim claim) -> Status {
         LUMO_RETURN_IF_FAILED(readStringOrNull(in, key, text));
         if (claim.take()) m.version = text;
         return {};
       }},
      {"entry",
       [&](std::string_view key, FieldClaim claim) -> Status {
         LUMO_RETURN_IF_FAILED(readStringOrNull(in, key, text));
         if (claim.take()) m.entry = text;
         return {};
       }},
      {"files",
       [&](std::string_view key, FieldClaim claim) -> Status {
         LUMO_RETURN_IF_FAILED(readFiles(in, key, list, keepFiles, breach));
         if (claim.take()) {
           m.files = std::move(list);
           if (filesBreach) *filesBreach = std::move(breach);
         }
         list.clear();  // a losing list is not kept until the end
         return {};
       }},
      stampFields.type(),
      stampFields.sequence(),
      stampFields.expires(),
  };
  LUMO_RETURN_IF_FAILED(readFields(in, fields, [&] {
    if (in.peek() == Kind::end) return in.fail("неожиданный конец данных");
    return wrongType(in, "манифест", "объект");
  }));
  return m;
}

}  // namespace

Result<manifest> parseManifestReply(std::string_view bytes) {
  JsonCursor in(bytes);
  return readManifest(in);
}

Result<manifest> parseManifestReply(JsonCursor& in, DocumentStamp* stamp) {
  return readManifest(in, /*keepFiles=*/true, nullptr, stamp);
}

Result<manifest> parseCopyHead(JsonCursor& in) {
  Status breach;
  Result<manifest> m = readManifest(in, /*keepFiles=*/false, &breach);
  if (!m.ok()) return m;
  LUMO_RETURN_IF_FAILED(in.expectEnd());
  if (breach.failed()) return breach.error();
  LUMO_RETURN_IF_FAILED(checkManifestPaths(*m));  // the entry
  return m;
}

Result<manifest> parseCopyHead(std::string_view bytes) {
  JsonCursor in(bytes);
  return parseCopyHead(in);
}

}  // namespace lumo
