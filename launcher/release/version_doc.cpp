#include "release/version_doc.h"

#include "base/product_names.h"
#include "json/json_cursor.h"
#include "base/text.h"

namespace lumo {

namespace {

using Kind = JsonCursor::Kind;


Error wrongType(JsonCursor& in, std::string_view what, const char* wanted) {
  return in.fail(
      format("%s: ожидалось значение типа %s, а не %s", what, wanted, JsonCursor::kindName(in.peek())));
}

// One build record: its sha256, or empty.
Status readBuild(JsonCursor& in, std::string_view name, std::string& sha) {
  sha.clear();
  if (in.peek() == Kind::null) return in.readNull();
  if (in.peek() != Kind::object) return wrongType(in, name, "объект");
  LUMO_RETURN_IF_FAILED(in.openObject());
  KeySlot slot;
  std::string key, text;
  for (;;) {
    Result<bool> more = in.nextMember(key);
    if (!more.ok()) return more.error();
    if (!*more) return {};
    const int r = keyRank(key, "sha256");
    if (r == 0) {
      LUMO_RETURN_IF_FAILED(in.skipValue());
      continue;
    }
    if (in.peek() == Kind::null) {
      LUMO_RETURN_IF_FAILED(in.readNull());
      text.clear();
    } else if (in.peek() == Kind::string) {
      LUMO_RETURN_IF_FAILED(in.readString(text));
    } else {
      return wrongType(in, key, "строка");
    }
    if (slot.take(r)) sha = text;
  }
}

// The builds map; only the setup build's record is kept, every record is
// checked for its type.
Status readBuilds(JsonCursor& in, std::string_view key, std::string& sha) {
  sha.clear();
  if (in.peek() == Kind::null) return in.readNull();
  if (in.peek() != Kind::object) return wrongType(in, key, "объект");
  LUMO_RETURN_IF_FAILED(in.openObject());
  std::string name, record;
  for (;;) {
    Result<bool> more = in.nextMember(name);
    if (!more.ok()) return more.error();
    if (!*more) return {};
    LUMO_RETURN_IF_FAILED(readBuild(in, name, record));
    if (name == kSetupName) sha = record;
  }
}

}  // namespace

Result<std::string> parseVersionDocument(std::string_view bytes) {
  JsonCursor in(bytes);
  std::string sha;
  const Kind top = in.peek();
  if (top == Kind::null) {
    if (Status s = in.readNull(); s.failed()) return s.error();
    return sha;
  }
  if (top == Kind::end) return in.fail("неожиданный конец данных");
  if (top != Kind::object) return wrongType(in, "документ версии", "объект");
  if (Status s = in.openObject(); s.failed()) return s.error();
  KeySlot slot;
  std::string key, builds;
  for (;;) {
    Result<bool> more = in.nextMember(key);
    if (!more.ok()) return more.error();
    if (!*more) return sha;
    const int r = keyRank(key, "builds");
    if (r == 0) {
      if (Status s = in.skipValue(); s.failed()) return s.error();
      continue;
    }
    if (Status s = readBuilds(in, key, builds); s.failed()) return s.error();
    if (slot.take(r)) sha = builds;
  }
}

}  // namespace lumo
