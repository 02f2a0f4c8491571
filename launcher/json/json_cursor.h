// A pull reader for the JSON documents the update server sends. The callers
// know the shape they expect and ask for one value at a time; values they do
// not want are skipped without recursion, so no nesting depth can exhaust the
// stack, and nothing is kept of a skipped value. A document may be read as it
// arrives, so a release list of any length is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace lumo {

// The next bytes of a document: up to n of them into buf, 0 at its end.
using ByteSource = std::function<Result<std::size_t>(char* buf, std::size_t n)>;

class JsonCursor {
 public:
  enum class Kind { object, array, string, number, boolean, null, end, bad };

  // A document held whole.
  explicit JsonCursor(std::string_view text) : text_(text) {}
  // A document pulled from source as it is read: only the value being read is
  // held. A failure of the source ends the document there, and from then on
  // every error of the reader is the source's own, as if the bytes had been
  // read first and parsed after.
  explicit JsonCursor(ByteSource source) : source_(std::move(source)), ended_(!source_) {}

  // The kind of the next value, after white space; nothing is consumed.
  Kind peek();
  // The JSON type name of peek(), for error texts.
  static const char* kindName(Kind kind);

  // Consumes "{" or "[". The caller then loops on nextMember / nextElement.
  Status openObject();
  Status openArray();
  // Moves to the next member of the innermost open object: true with its key
  // read (and the colon consumed), or false after the closing brace.
  Result<bool> nextMember(std::string& key);
  // Moves to the next element of the innermost open array, or past "]".
  Result<bool> nextElement();

  // The string's text as UTF-8; a byte that starts no well-formed UTF-8
  // sequence becomes U+FFFD, one per byte.
  Status readString(std::string& out);
  // A number written as a whole number (no fraction, no exponent) within the
  // signed 64-bit range.
  Status readInt64(std::int64_t& out);
  Status readNull();
  // Skips one complete value of any kind, checking its syntax.
  Status skipValue();

  // Succeeds when only white space remains.
  Status expectEnd();

  // An error at the current position: "неверный JSON (байт N): what"; the
  // source's failure instead once it has failed.
  Error fail(std::string_view what) const;

  // Reads and drops whatever the source still holds past the value read, up to
  // its end: a transfer that breaks after the value still fails. The source's
  // failure, if it failed at any point.
  Status drainSource();

 private:
  // Whether k bytes from the current position are there, pulling from the
  // source until they are or it ends.
  bool have(std::size_t k = 1) { return pos_ + k <= text_.size() || pull(k); }
  bool pull(std::size_t k);
  // Drops the bytes already read; only where no position is held across.
  void dropRead();
  void skipSpace();
  Status skipNumber();
  Status expectLiteral(std::string_view word);
  // Shared by nextMember / nextElement: handles the separator before an item.
  Result<bool> nextItem(char close);

  std::string_view text_;  // the whole document, or buf_
  std::size_t pos_ = 0;    // in text_
  ByteSource source_;
  bool ended_ = true;  // the source has nothing more
  std::optional<Error> sourceFailure_;
  std::string buf_;          // the pulled bytes not yet dropped
  std::size_t dropped_ = 0;  // bytes of the document before buf_
  // Whether the innermost open container has had an item yet. Only the
  // containers the caller walks are tracked; skipValue keeps its own count.
  std::string firstStack_;
};

// How well a key names a field: 2 for the same text, 1 for the same text up to
// ASCII letter case, 0 for no match.
int keyRank(std::string_view key, std::string_view field);

// Which key has filled a field so far, for readers that match keys without
// regard to letter case: a better-matching key overrides a worse one, never the
// reverse, and among equal ranks the later key wins.
class KeySlot {
 public:
  // Whether the value under a key of this rank (from keyRank) fills the field.
  bool take(int rank) {
    if (rank == 0 || rank < rank_) return false;
    rank_ = rank;
    return true;
  }

 private:
  int rank_ = 0;
};

}  // namespace lumo
