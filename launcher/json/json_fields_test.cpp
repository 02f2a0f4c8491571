#include "json/json_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"

namespace lumo {
namespace {

using Kind = JsonCursor::Kind;

// A reader of the three kinds of field the documents have: "name", a string
// where null is the empty text; "count", a whole number where null is 0;
// "mode", where null names nothing and leaves the field to another spelling of
// its key.
struct Sample {
  std::string name = "-";
  std::int64_t count = -1;
  std::string mode = "-";
};

std::string readSample(std::string_view json) {
  JsonCursor in(json);
  Sample s;
  std::string text;
  std::optional<std::int64_t> number;
  const JsonField fields[] = {
      {"name",
       [&](std::string_view key, FieldClaim claim) -> Status {
         LUMO_RETURN_IF_FAILED(readStringOrNull(in, key, text));
         if (claim.take()) s.name = text;
         return {};
       }},
      {"count",
       [&](std::string_view key, FieldClaim claim) -> Status {
         LUMO_RETURN_IF_FAILED(readIntegerOrNull(in, key, number));
         if (claim.take()) s.count = number.value_or(0);
         return {};
       }},
      {"mode",
       [&](std::string_view, FieldClaim claim) -> Status {
         if (in.peek() == Kind::null) return in.readNull();
         LUMO_RETURN_IF_FAILED(in.readString(text));
         if (claim.take()) s.mode = text;
         return {};
       }},
  };
  Status read = readFields(in, fields, [&] { return wrongType(in, "образец", "объект"); });
  std::string out = format("%s|%d|%s", s.name, s.count, s.mode);
  if (read.failed()) out += " ! " + read.error().message();
  return out;
}

TEST(JsonFields, KeysFillFieldsByHowWellTheyMatch) {
  const struct {
    const char* json;
    const char* read;
  } cases[] = {
      {"{}", "-|-1|-"},
      {"null", "-|-1|-"},
      {R"({"name":"a","count":5,"mode":"m"})", "a|5|m"},
      {R"({"NAME":"a","Count":5,"mOdE":"m"})", "a|5|m"},
      // An exact key wins over letter-case variants before and after it.
      {R"({"NAME":"a","name":"b","Name":"c"})", "b|-1|-"},
      // Among equal matches the later key wins, a repeated exact key included.
      {R"({"NAME":"a","Name":"c"})", "c|-1|-"},
      {R"({"name":"a","name":"b"})", "b|-1|-"},
      // A null that fills its field takes it from worse matches that follow...
      {R"({"Name":"a","name":null,"NAME":"c"})", "|-1|-"},
      // ...while one that names nothing leaves the field to them.
      {R"({"Mode":"a","mode":null,"MODE":"c"})", "-|-1|c"},
      // Keys that name no field are skipped whatever they hold, keys within included.
      {R"({"x":{"name":"no","count":[1,{"mode":"no"}]},"names":"no","nam":"no","count":3})",
       "-|3|-"},
      {R"({"name\u0000":"no","n\u0061me":"yes"})", "yes|-1|-"},
      {R"({"count":7,"COUNT":null})", "-|7|-"},
      {R"({"COUNT":7,"count":null})", "-|0|-"},
  };
  for (const auto& c : cases) EXPECT_EQ(readSample(c.json), c.read) << c.json;
}

TEST(JsonFields, ErrorsOfTheValueTheFieldOrTheSyntaxEndTheReading) {
  const struct {
    const char* json;
    const char* read;
  } cases[] = {
      {"[]",
       "-|-1|- ! неверный JSON (байт 0): образец: ожидалось значение типа объект, а не массив"},
      {"\"x\"",
       "-|-1|- ! неверный JSON (байт 0): образец: ожидалось значение типа объект, а не строка"},
      {"",
       "-|-1|- ! неверный JSON (байт 0): образец: ожидалось значение типа объект, а не конец данных"},
      // Fields read before the failure stay filled.
      {R"({"count":4,"name":5,"mode":"m"})",
       "-|4|- ! неверный JSON (байт 18): поле name: ожидалось значение типа строка, а не число"},
      {R"({"NAME":{}})",
       "-|-1|- ! неверный JSON (байт 8): поле NAME: ожидалось значение типа строка, а не объект"},
      {R"({"count":"4"})",
       "-|-1|- ! неверный JSON (байт 9): поле count: ожидалось значение типа число, а не строка"},
      {R"({"count":4.5})",
       "-|-1|- ! поле count: неверный JSON (байт 9): ожидалось целое число без дробной части и порядка"},
      {R"({"x":tru,"name":"a"})", "-|-1|- ! неверный JSON (байт 5): неверное значение"},
      {R"({"name":"a",})", "a|-1|- ! неверный JSON (байт 12): ожидался ключ в кавычках"},
      {R"({"name" "a"})", "-|-1|- ! неверный JSON (байт 8): ожидалось двоеточие"},
      {R"({"name":"a")", "a|-1|- ! неверный JSON (байт 11): неожиданный конец данных"},
  };
  for (const auto& c : cases) EXPECT_EQ(readSample(c.json), c.read) << c.json;
}

TEST(JsonFields, AValueThatIsNoObjectIsLeftUnread) {
  JsonCursor in("[1] ");
  const JsonField fields[] = {
      {"a", [](std::string_view, FieldClaim) -> Status { return Error("read"); }}};
  EXPECT_EQ(readFields(in, fields, [] { return Error("не объект"); }).error().message(),
            "не объект");
  EXPECT_EQ(in.peek(), Kind::array);
  EXPECT_TRUE(in.skipValue().ok());
  EXPECT_TRUE(in.expectEnd().ok());
}

TEST(JsonMembers, EveryKeyIsHandedOnInOrder) {
  const struct {
    const char* json;
    std::vector<std::string> keys;
    bool ok;
  } cases[] = {
      {R"({"b":1,"B":{"x":2},"b":[3]})", {"b", "B", "b"}, true},
      {"{}", {}, true},
      {"null", {}, true},
      {"[]", {}, false},
      {R"({"a":1,"b")", {"a"}, false},
  };
  for (const auto& c : cases) {
    JsonCursor in(c.json);
    std::vector<std::string> keys;
    Status read = readMembers(
        in,
        [&](std::string_view key) {
          keys.emplace_back(key);
          return in.skipValue();
        },
        [] { return Error("не объект"); });
    EXPECT_EQ(read.ok(), c.ok) << c.json;
    EXPECT_EQ(keys, c.keys) << c.json;
  }
}

}  // namespace
}  // namespace lumo
