#include "json/json_fields.h"

#include "base/text.h"

namespace lumo {

namespace {

using Kind = JsonCursor::Kind;

// Opens the object at the cursor and hands each member's key to member, which
// consumes the value. A template rather than readMembers itself, so the fields
// reader, run once for each file of a release, wraps nothing in a callable.
template <class Member>
Status walkMembers(JsonCursor& in, const NotObject& notObject, Member&& member) {
  const Kind kind = in.peek();
  if (kind == Kind::null) return in.readNull();
  if (kind != Kind::object) return notObject();
  LUMO_RETURN_IF_FAILED(in.openObject());
  std::string key;
  for (;;) {
    LUMO_ASSIGN_OR_RETURN(const bool more, in.nextMember(key));
    if (!more) return {};
    LUMO_RETURN_IF_FAILED(member(std::string_view(key)));
  }
}

}  // namespace

Error wrongType(JsonCursor& in, std::string_view what, std::string_view wanted) {
  return in.fail(format("%s: ожидалось значение типа %s, а не %s", what, wanted,
                        JsonCursor::kindName(in.peek())));
}

Error wrongFieldType(JsonCursor& in, std::string_view key, std::string_view wanted) {
  return wrongType(in, format("поле %s", key), wanted);
}

Status readStringOrNull(JsonCursor& in, std::string_view key, std::string& out) {
  switch (in.peek()) {
    case Kind::null: out.clear(); return in.readNull();
    case Kind::string: return in.readString(out);
    default: return wrongFieldType(in, key, "строка");
  }
}

Status readIntegerOrNull(JsonCursor& in, std::string_view key, std::optional<std::int64_t>& out) {
  out.reset();
  switch (in.peek()) {
    case Kind::null: return in.readNull();
    case Kind::number: {
      std::int64_t n = 0;
      if (Status s = in.readInt64(n); s.failed()) return wrap(format("поле %s", key), s.error());
      out = n;
      return {};
    }
    default: return wrongFieldType(in, key, "число");
  }
}

Status readMembers(JsonCursor& in, const std::function<Status(std::string_view key)>& read,
                   const NotObject& notObject) {
  return walkMembers(in, notObject, read);
}

namespace detail {

Status readFields(JsonCursor& in, std::span<const JsonField> fields, std::span<KeySlot> slots,
                  const NotObject& notObject) {
  return walkMembers(in, notObject, [&](std::string_view key) -> Status {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (const int rank = keyRank(key, fields[i].name))
        return fields[i].read(key, FieldClaim(slots[i], rank));
    return in.skipValue();
  });
}

}  // namespace detail

}  // namespace lumo
