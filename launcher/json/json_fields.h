// Reading an object whose fields are all optional, the shape of every JSON
// document the launcher reads: keys name fields without regard to ASCII letter
// case (KeySlot says which key fills a field), a key that names no field is
// skipped with its syntax checked, and null reads as an object with no members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/json_cursor.h"

namespace lumo {

// Whether the value under one key fills the field the key names.
class FieldClaim {
 public:
  FieldClaim(KeySlot& slot, int rank) : slot_(slot), rank_(rank) {}
  // True when this key's value fills the field, overriding what an earlier key
  // gave. Call it once the value is read and names something, and keep the
  // value only when it answers true: a value that is not kept, or not claimed,
  // leaves the field to the other spellings of its key.
  bool take() { return slot_.take(rank_); }

 private:
  KeySlot& slot_;
  int rank_;
};

// One field of an object read by readFields.
struct JsonField {
  std::string_view name;
  // Reads the value under key, the cursor at it. It consumes the value whether
  // or not the value fills the field, and its failure ends the object's reading.
  std::function<Status(std::string_view key, FieldClaim claim)> read;
};

// The error for a value of another JSON type than the one wanted, made with
// the cursor still at the value: "<what>: ожидалось значение типа <wanted>, а
// не <kind>" and the cursor's place. A document or a record names itself
// ("манифест"); the value of a field is named by wrongFieldType.
Error wrongType(JsonCursor& in, std::string_view what, std::string_view wanted);
// wrongType for the value under key: "поле <key>: ожидалось значение типа …".
Error wrongFieldType(JsonCursor& in, std::string_view key, std::string_view wanted);

// A field of text: reads a string at the cursor into out, or null as the empty
// text. Any other value fails, unread, with wrongFieldType(key, "строка"). A
// field where null names nothing (and leaves the field to another spelling of
// its key) skips a null itself before calling this.
Status readStringOrNull(JsonCursor& in, std::string_view key, std::string& out);

// A field of a whole number: reads a 64-bit integer at the cursor into out, or
// null as none. Another type fails, unread, with wrongFieldType(key, "число"); a
// number with a fraction, an exponent or out of range with "поле <key>: " and
// the cursor's error.
Status readIntegerOrNull(JsonCursor& in, std::string_view key, std::optional<std::int64_t>& out);

// The error for a value that is neither an object nor null, made with the
// cursor still at that value.
using NotObject = std::function<Error()>;

// Reads the value at the cursor as an object of these fields: each member goes
// to the field its key names, and other members are skipped. null is read and
// touches no field; any other value fails with notObject() and is not consumed.
// A failure leaves the fields read so far filled.
template <std::size_t N>
Status readFields(JsonCursor& in, const JsonField (&fields)[N], const NotObject& notObject);

// The same walk for an object whose keys are names rather than fields (a map):
// read gets every member, the cursor at its value, and consumes the value.
Status readMembers(JsonCursor& in, const std::function<Status(std::string_view key)>& read,
                   const NotObject& notObject);

namespace detail {
// readFields with one slot per field, held by the caller.
Status readFields(JsonCursor& in, std::span<const JsonField> fields, std::span<KeySlot> slots,
                  const NotObject& notObject);
}  // namespace detail

template <std::size_t N>
Status readFields(JsonCursor& in, const JsonField (&fields)[N], const NotObject& notObject) {
  KeySlot slots[N];
  return detail::readFields(in, fields, slots, notObject);
}

}  // namespace lumo
