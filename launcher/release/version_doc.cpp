#include "release/version_doc.h"

#include "base/product_names.h"
#include "json/json_fields.h"
#include "json/json_text.h"

namespace lumo {

namespace {

using Kind = JsonCursor::Kind;

// One build record: its sha256, or empty.
Status readBuild(JsonCursor& in, std::string_view name, std::string& sha) {
  sha.clear();
  std::string text;
  const JsonField fields[] = {
      {"sha256",
       [&](std::string_view key, FieldClaim claim) -> Status {
         LUMO_RETURN_IF_FAILED(readStringOrNull(in, key, text));
         if (claim.take()) sha = text;
         return {};
       }},
  };
  return readFields(in, fields, [&] { return wrongType(in, name, "объект"); });
}

// The builds map; only the setup build's record is kept, every record is
// checked for its type.
Status readBuilds(JsonCursor& in, std::string_view key, std::string& sha) {
  sha.clear();
  std::string record;
  return readMembers(
      in,
      [&](std::string_view name) -> Status {
        LUMO_RETURN_IF_FAILED(readBuild(in, name, record));
        if (name == kSetupName) sha = record;
        return {};
      },
      [&] { return wrongFieldType(in, key, "объект"); });
}

}  // namespace

Result<std::string> parseVersionDocument(std::string_view bytes) {
  JsonCursor in(bytes);
  std::string sha, builds;
  const JsonField fields[] = {
      {"builds",
       [&](std::string_view key, FieldClaim claim) -> Status {
         LUMO_RETURN_IF_FAILED(readBuilds(in, key, builds));
         if (claim.take()) sha = builds;
         return {};
       }},
  };
  LUMO_RETURN_IF_FAILED(readFields(in, fields, [&] {
    if (in.peek() == Kind::end) return in.fail("неожиданный конец данных");
    return wrongType(in, "документ версии", "объект");
  }));
  return sha;
}

std::string encodeVersionDocument(std::string_view setupDigest, const DocumentStamp& stamp) {
  std::string out = "{";
  appendStampMembers(out, stamp, /*indented=*/false);
  out += "\"builds\":{";
  appendJsonString(out, kSetupName);
  out += ":{\"sha256\":";
  appendJsonString(out, setupDigest);
  out += "}}}";
  return out;
}

}  // namespace lumo
