// What the publisher adds to each document it signs, beside the document's own
// record: which document it is (`type`), which publish it comes from
// (`sequence`, rising from publish to publish) and, when the publisher gave
// one, until when it holds (`expires`). A signature alone proves who published
// a document, not which one nor when: a launcher with release keys holds every
// signed document to its stamp before acting on it, so the server cannot serve
// an older signed release again, the same documents forever, or one document
// in the other's place. Launchers without keys never read the stamp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/json_cursor.h"
#include "json/json_fields.h"

namespace lumo {

enum class DocumentType { manifest, version };

// The word a document of this type carries: "manifest" or "version".
const char* documentTypeName(DocumentType type);

struct DocumentStamp {
  std::string type;                      // as written; empty when the key is missing or null
  std::optional<std::int64_t> sequence;  // the publish's number
  std::optional<std::int64_t> expires;   // UTC seconds since 1970; none: no end
};

// A sequence may lead the machine's clock by this much at most: publishers
// number by their signing time, and a stolen key could otherwise sign one
// document that shuts out every later release.
inline constexpr std::int64_t kSequenceLeadLimit = 30 * 24 * 60 * 60;

// "YYYY-MM-DDTHH:MM:SSZ", UTC, exactly: the form of `expires`. Nothing for any
// other text, a date that does not exist included.
std::optional<std::int64_t> parseUtcTime(std::string_view text);
// The same form of a time (UTC seconds since 1970).
std::string formatUtcTime(std::int64_t seconds);

// The stamp's three keys among the other top-level fields of a document's
// reader: each key fills the stamp (type a string, sequence a whole number,
// expires a string in the form above; null leaves it unset); a value of another
// type or form fails the reading. With stamp null the keys are skipped as any
// key that names no field is, so the document reads as it did before stamps.
class StampFields {
 public:
  StampFields(JsonCursor& in, DocumentStamp* stamp);
  // The fields' readers point at this one.
  StampFields(const StampFields&) = delete;
  StampFields& operator=(const StampFields&) = delete;

  const JsonField& type() const { return fields_[0]; }
  const JsonField& sequence() const { return fields_[1]; }
  const JsonField& expires() const { return fields_[2]; }

 private:
  JsonCursor& in_;
  DocumentStamp* stamp_;
  std::string text_;
  std::optional<std::int64_t> number_;
  const JsonField fields_[3];
};

// The stamp of a document held whole: its first JSON value, an object, read for
// the stamp's keys alone (others are skipped). Whatever follows that value is
// not read. Fails on malformed JSON, a value that is not an object, and a
// stamp key of the wrong type or form.
Result<DocumentStamp> readDocumentStamp(std::string_view document);

// The stamp's keys as top-level members, each followed by a comma, to stand
// before the document's own members: indented by two spaces on lines of their
// own (the manifest) or compact (the version document). `expires` only when set.
void appendStampMembers(std::string& out, const DocumentStamp& stamp, bool indented);

// The highest sequence accepted so far of each document type: what a launcher
// with release keys keeps in its data folder.
struct AcceptedSequences {
  std::optional<std::int64_t> manifest;
  std::optional<std::int64_t> version;
  bool operator==(const AcceptedSequences&) const = default;
};

// Whether a document whose signature verified may be acted on, given what was
// accepted before and the machine's clock (UTC seconds); on success, what is
// accepted afterwards (for the document's type the larger of the stored and
// its sequence). Refuses, in this order:
//   a type missing or other than wanted: "документ подписан как %s, а нужен %s"
//   (a missing type shows as "(без типа)");
//   a sequence more than kSequenceLeadLimit ahead of now: "номер выпуска %d
//   опережает часы машины больше чем на 30 дней";
//   a sequence lower than the highest accepted of its type, or, for the version
//   document, than the highest accepted manifest's: "номер выпуска %d ниже уже
//   принятого %d";
//   no sequence once any sequenced document was accepted: "у документа нет
//   номера выпуска, а принят уже %d";
//   an expiry at or before now: "срок действия документа истёк %s".
Result<AcceptedSequences> acceptStamp(const DocumentStamp& stamp, DocumentType wanted,
                                      const AcceptedSequences& accepted, std::int64_t now);

// The state file's text, compact: {"manifest":N,"version":N}, a key only for a
// type with a sequence accepted.
std::string encodeAcceptedSequences(const AcceptedSequences& accepted);
// The state file read back: exactly one JSON object (white space around it
// allowed) whose known keys hold whole numbers or null. Anything else is an
// error, an empty text or null included: a damaged file must never read as
// "nothing accepted yet", which would let any older release in again.
Result<AcceptedSequences> parseAcceptedSequences(std::string_view text);

}  // namespace lumo
