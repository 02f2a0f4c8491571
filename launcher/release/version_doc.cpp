#include "release/version_doc.h"

#include <optional>

#include "base/product_names.h"
#include "base/text.h"
#include "json/json_fields.h"
#include "json/json_text.h"

namespace lumo {

namespace {

using Kind = JsonCursor::Kind;

// One build record.
Status readBuild(JsonCursor& in, std::string_view name, PublishedBuild& build) {
  build = {};
  std::string text;
  std::optional<std::int64_t> size;
  const JsonField fields[] = {
      {"sha256",
       [&](std::string_view key, FieldClaim claim) -> Status {
         LUMO_RETURN_IF_FAILED(readStringOrNull(in, key, text));
         if (claim.take()) build.sha256 = text;
         return {};
       }},
      {"size",
       [&](std::string_view key, FieldClaim claim) -> Status {
         LUMO_RETURN_IF_FAILED(readIntegerOrNull(in, key, size));
         if (size && *size < 0) return in.fail(format("поле %s: размер меньше нуля", key));
         if (claim.take()) build.size = size.value_or(-1);
         return {};
       }},
  };
  return readFields(in, fields, [&] { return wrongType(in, name, "объект"); });
}

// The builds map; only the setup build's record is kept, every record is
// checked for its type.
Status readBuilds(JsonCursor& in, std::string_view key, PublishedBuild& setup) {
  setup = {};
  PublishedBuild record;
  return readMembers(
      in,
      [&](std::string_view name) -> Status {
        LUMO_RETURN_IF_FAILED(readBuild(in, name, record));
        if (name == kSetupName) setup = record;
        return {};
      },
      [&] { return wrongFieldType(in, key, "объект"); });
}

}  // namespace

Result<PublishedBuild> parseVersionDocument(std::string_view bytes) {
  JsonCursor in(bytes);
  PublishedBuild setup, builds;
  const JsonField fields[] = {
      {"builds",
       [&](std::string_view key, FieldClaim claim) -> Status {
         LUMO_RETURN_IF_FAILED(readBuilds(in, key, builds));
         if (claim.take()) setup = builds;
         return {};
       }},
  };
  LUMO_RETURN_IF_FAILED(readFields(in, fields, [&] {
    if (in.peek() == Kind::end) return in.fail("неожиданный конец данных");
    return wrongType(in, "документ версии", "объект");
  }));
  return setup;
}

std::string encodeVersionDocument(const PublishedBuild& setup, const DocumentStamp& stamp) {
  std::string out = "{";
  appendStampMembers(out, stamp, /*indented=*/false);
  out += "\"builds\":{";
  appendJsonString(out, kSetupName);
  out += ":{\"sha256\":";
  appendJsonString(out, setup.sha256);
  if (setup.size >= 0) out += ",\"size\":" + std::to_string(setup.size);
  out += "}}}";
  return out;
}

}  // namespace lumo
