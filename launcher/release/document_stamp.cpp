#include "release/document_stamp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "base/text.h"
#include "json/json_text.h"

namespace lumo {

namespace {

using Kind = JsonCursor::Kind;

// The count decimal digits at text[at] as a number, or -1.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::optional<std::int64_t> maxOf(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

std::optional<std::int64_t>& slotOf(AcceptedSequences& accepted, DocumentType type) {
  return type == DocumentType::manifest ? accepted.manifest : accepted.version;
}

}  // namespace

const char* documentTypeName(DocumentType type) {
  return type == DocumentType::manifest ? "manifest" : "version";
}

std::optional<std::int64_t> parseUtcTime(std::string_view text) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2),
            hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2),
            second = digitsAt(text, 17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59)
    return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year),
                            std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  const std::int64_t days = sys_days(date).time_since_epoch().count();
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::string formatUtcTime(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds at{std::chrono::seconds(seconds)};
  const sys_days day = floor<days>(at);
  const year_month_day date(day);
  const std::int64_t inDay = (at - day).count();
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long long>(inDay / 3600),
                static_cast<long long>(inDay / 60 % 60), static_cast<long long>(inDay % 60));
  return text;
}

StampFields::StampFields(JsonCursor& in, DocumentStamp* stamp)
    : in_(in),
      stamp_(stamp),
      fields_{
          {"type",
           [this](std::string_view key, FieldClaim claim) -> Status {
             if (!stamp_) return in_.skipValue();
             LUMO_RETURN_IF_FAILED(readStringOrNull(in_, key, text_));
             if (claim.take()) stamp_->type = text_;
             return {};
           }},
          {"sequence",
           [this](std::string_view key, FieldClaim claim) -> Status {
             if (!stamp_) return in_.skipValue();
             LUMO_RETURN_IF_FAILED(readIntegerOrNull(in_, key, number_));
             if (claim.take()) stamp_->sequence = number_;
             return {};
           }},
          {"expires",
           [this](std::string_view key, FieldClaim claim) -> Status {
             if (!stamp_) return in_.skipValue();
             const bool null = in_.peek() == Kind::null;
             LUMO_RETURN_IF_FAILED(readStringOrNull(in_, key, text_));
             std::optional<std::int64_t> at;
             if (!null && !(at = parseUtcTime(text_)))
               return in_.fail(format("поле %s: ожидалось время вида ГГГГ-ММ-ДДTЧЧ:ММ:ССZ, а не %s",
                                      key, text_));
             if (claim.take()) stamp_->expires = at;
             return {};
           }},
      } {}

Result<DocumentStamp> readDocumentStamp(std::string_view document) {
  JsonCursor in(document);
  DocumentStamp stamp;
  const StampFields stampFields(in, &stamp);
  const JsonField fields[] = {stampFields.type(), stampFields.sequence(), stampFields.expires()};
  const auto notObject = [&] { return wrongType(in, "документ", "объект"); };
  if (in.peek() != Kind::object) return notObject();
  LUMO_RETURN_IF_FAILED(readFields(in, fields, notObject));
  return stamp;
}

void appendStampMembers(std::string& out, const DocumentStamp& stamp, bool indented) {
  const std::string_view before = indented ? "\n  " : "", colon = indented ? ": " : ":";
  const auto member = [&](std::string_view key) {
    out += before;
    appendJsonString(out, key);
    out += colon;
  };
  member("type");
  appendJsonString(out, stamp.type);
  out += ',';
  if (stamp.sequence) {
    member("sequence");
    out += std::to_string(*stamp.sequence);
    out += ',';
  }
  if (stamp.expires) {
    member("expires");
    appendJsonString(out, formatUtcTime(*stamp.expires));
    out += ',';
  }
}

Result<AcceptedSequences> acceptStamp(const DocumentStamp& stamp, DocumentType wanted,
                                      const AcceptedSequences& accepted, std::int64_t now) {
  const std::string_view wantedName = documentTypeName(wanted);
  if (stamp.type != wantedName)
    return Error(format("документ подписан как %s, а нужен %s",
                        stamp.type.empty() ? "(без типа)" : stamp.type, wantedName));
  AcceptedSequences after = accepted;
  std::optional<std::int64_t>& highest = slotOf(after, wanted);
  if (stamp.sequence) {
    const std::int64_t sequence = *stamp.sequence;
    if (sequence > now && sequence - now > kSequenceLeadLimit)
      return Error(
          format("номер выпуска %d опережает часы машины больше чем на 30 дней", sequence));
    // A launcher build is never paired with a release older than the one
    // installed: the version document answers to the manifest's number too.
    const std::optional<std::int64_t> floor =
        wanted == DocumentType::version ? maxOf(highest, accepted.manifest) : highest;
    if (floor && sequence < *floor)
      return Error(format("номер выпуска %d ниже уже принятого %d", sequence, *floor));
    highest = maxOf(highest, sequence);
  } else if (const auto any = maxOf(accepted.manifest, accepted.version)) {
    return Error(format("у документа нет номера выпуска, а принят уже %d", *any));
  }
  if (stamp.expires && *stamp.expires <= now)
    return Error(format("срок действия документа истёк %s", formatUtcTime(*stamp.expires)));
  return after;
}

std::string encodeAcceptedSequences(const AcceptedSequences& accepted) {
  std::string out = "{";
  const auto member = [&](const char* key, const std::optional<std::int64_t>& value) {
    if (!value) return;
    if (out.size() > 1) out += ',';
    appendJsonString(out, key);
    out += ':';
    out += std::to_string(*value);
  };
  member("manifest", accepted.manifest);
  member("version", accepted.version);
  out += '}';
  return out;
}

Result<AcceptedSequences> parseAcceptedSequences(std::string_view text) {
  JsonCursor in(text);
  AcceptedSequences accepted;
  std::optional<std::int64_t> number;
  const auto sequenceField = [&](std::optional<std::int64_t>& into) {
    return [&](std::string_view key, FieldClaim claim) -> Status {
      LUMO_RETURN_IF_FAILED(readIntegerOrNull(in, key, number));
      if (claim.take()) into = number;
      return {};
    };
  };
  const JsonField fields[] = {
      {"manifest", sequenceField(accepted.manifest)},
      {"version", sequenceField(accepted.version)},
  };
  const auto notObject = [&] { return wrongType(in, "номера выпусков", "объект"); };
  if (in.peek() != Kind::object) return notObject();
  LUMO_RETURN_IF_FAILED(readFields(in, fields, notObject));
  LUMO_RETURN_IF_FAILED(in.expectEnd());
  return accepted;
}

}  // namespace lumo
