#include "json/json_cursor.h"

#include "base/text.h"

namespace lumo {

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Adding dropped_ keeps the offset counted from the start of the document: with 65536 bytes
// dropped and pos_ at 10 it reports 65546.
Error JsonCursor::fail(std::string_view what) const {
  if (sourceFailure_) return *sourceFailure_;
  return Error(
      format("неверный JSON (байт %d): %s", static_cast<long long>(dropped_ + pos_), what));
}

namespace {
// What one pull asks of the source; the held bytes stay about twice this.
constexpr std::size_t kPull = 64 * 1024;
}  // namespace

bool JsonCursor::pull(std::size_t k) {
  while (pos_ + k > buf_.size() && !ended_) {
    const std::size_t held = buf_.size();
    buf_.resize(held + kPull);
    Result<std::size_t> n = source_(buf_.data() + held, kPull);
    // Cuts the buffer back to what really arrived, so the unfilled tail is never parsed; after a
    // failure the bytes pulled earlier stay readable.
    buf_.resize(held + (n.ok() ? *n : 0));
    if (!n.ok()) sourceFailure_ = n.error();
    if (!n.ok() || *n == 0) ended_ = true;
  }
  // The resize may have moved the bytes, so the view is renewed before anyone reads through it. A
  // document held whole has no source, and its view must not be replaced by the empty buf_.
  if (source_) text_ = buf_;
  return pos_ + k <= text_.size();
}

// Waits until at least kPull bytes are consumed, so the unread tail is not shifted down for every
// small value. Offsets saved before the call are void after it, since pos_ restarts at 0.
void JsonCursor::dropRead() {
  if (!source_ || pos_ < kPull) return;
  buf_.erase(0, pos_);
  dropped_ += pos_;
  pos_ = 0;
  text_ = buf_;
}

Status JsonCursor::drainSource() {
  while (!ended_) {
    // Marking everything held as read makes pull(1) fetch at least once per round, while dropRead
    // keeps the buffer from growing with the rest of the document.
    pos_ = buf_.size();
    dropRead();
    (void)pull(1);
  }
  // To have() a failed source looks just like an ended one, so this is where a break after the
  // last value comes to light.
  if (sourceFailure_) return *sourceFailure_;
  return {};
}

void JsonCursor::skipSpace() {
  while (have() && isSpace(text_[pos_])) ++pos_;
}

JsonCursor::Kind JsonCursor::peek() {
  // Before a value nothing earlier is needed again.
  dropRead();
  skipSpace();
  if (!have()) return Kind::end;
  const char c = text_[pos_];
  switch (c) {
    case '{': return Kind::object;
    case '[': return Kind::array;
    case '"': return Kind::string;
    // One letter settles the kind; the spelling is checked later by expectLiteral, so "tru" still
    // peeks as a boolean.
    case 't':
    case 'f': return Kind::boolean;
    case 'n': return Kind::null;
    default: return c == '-' || isDigit(c) ? Kind::number : Kind::bad;
  }
}

const char* JsonCursor::kindName(Kind kind) {
  switch (kind) {
    case Kind::object: return "объект";
    case Kind::array: return "массив";
    case Kind::string: return "строка";
    case Kind::number: return "число";
    case Kind::boolean: return "логическое значение";
    case Kind::null: return "null";
    case Kind::end: return "конец данных";
    case Kind::bad: break;
  }
  return "недопустимый символ";
}

Status JsonCursor::openObject() {
  if (peek() != Kind::object) return fail("ожидался объект");
  ++pos_;
  // '1' means no item has been met yet, so nextItem will not demand a comma before the first one.
  firstStack_ += '1';
  return {};
}

Status JsonCursor::openArray() {
  if (peek() != Kind::array) return fail("ожидался массив");
  ++pos_;
  firstStack_ += '1';
  return {};
}

// Needs an open container, as back() on an empty firstStack_ is undefined. On true the cursor
// stands before the item, which is not checked here: in "[1,]" the second call answers true and
// reading the value then fails at the bracket.
Result<bool> JsonCursor::nextItem(char close) {
  skipSpace();
  if (!have()) return fail("неожиданный конец данных");
  const bool first = firstStack_.back() == '1';
  firstStack_.back() = '0';
  if (text_[pos_] == close) {
    ++pos_;
    firstStack_.pop_back();
    return false;
  }
  if (!first) {
    if (text_[pos_] != ',')
      return fail(close == '}' ? "ожидалась запятая или }" : "ожидалась запятая или ]");
    ++pos_;
  }
  return true;
}

Result<bool> JsonCursor::nextMember(std::string& key) {
  Result<bool> more = nextItem('}');
  if (!more.ok() || !*more) return more;
  skipSpace();
  if (!have() || text_[pos_] != '"') return fail("ожидался ключ в кавычках");
  LUMO_RETURN_IF_FAILED(readString(key));
  skipSpace();
  if (!have() || text_[pos_] != ':') return fail("ожидалось двоеточие");
  ++pos_;
  return true;
}

Result<bool> JsonCursor::nextElement() { return nextItem(']'); }

// Decodes into out, which is cleared once the opening quote is seen; a failure further on leaves
// the part decoded so far in it.
Status JsonCursor::readString(std::string& out) {
  if (peek() != Kind::string) return fail("ожидалась строка");
  ++pos_;
  out.clear();
  for (;;) {
    if (!have()) return fail("неожиданный конец данных в строке");
    // Unsigned, so bytes from 0x80 up do not turn negative and pass for control characters where
    // char is signed.
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c < 0x20) return fail("управляющий символ в строке");
    if (c >= 0x80) {
      // A label typed under a legacy code page must not stop every client's
      // updates: each byte that starts no well-formed sequence reads as U+FFFD,
      // as the launcher's JSON writer writes it.
      (void)have(4);  // a sequence split between two pulls is read whole
      const std::size_t len = utf8SequenceLength(text_, pos_);
      if (len == 0) {
        appendUtf8(out, 0xFFFD);
        ++pos_;
        continue;
      }
      out.append(text_.substr(pos_, len));
      pos_ += len;
      continue;
    }
    if (c != '\\') {
      out += static_cast<char>(c);
      ++pos_;
      continue;
    }
    if (!have(2)) return fail("неожиданный конец данных в строке");
    const char e = text_[pos_ + 1];
    pos_ += 2;
    switch (e) {
      case '"': out += '"'; continue;
      case '\\': out += '\\'; continue;
      case '/': out += '/'; continue;
      case 'b': out += '\b'; continue;
      case 'f': out += '\f'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 't': out += '\t'; continue;
      case 'u': break;
      // Steps back so the error's offset points at the backslash.
      default: pos_ -= 2; return fail("неверная escape-последовательность");
    }
    // Reads four hex digits, four bits each, and moves pos_ only when all four are valid: "0041"
    // gives 0x41.
    auto hex4 = [&](std::uint32_t& v) {
      if (!have(4)) return false;
      v = 0;
      for (int k = 0; k < 4; ++k) {
        const int h = hexValue(text_[pos_ + k]);
        if (h < 0) return false;
        v = v << 4 | static_cast<std::uint32_t>(h);
      }
      pos_ += 4;
      return true;
    };
    std::uint32_t cp;
    if (!hex4(cp)) return fail("неверная escape-последовательность \\u");
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("одиночный суррогат в строке");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low;
      if (!have(2) || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
        return fail("одиночный суррогат в строке");
      pos_ += 2;
      if (!hex4(low)) return fail("неверная escape-последовательность \\u");
      if (low < 0xDC00 || low > 0xDFFF) return fail("одиночный суррогат в строке");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, cp);
  }
}

Status JsonCursor::skipNumber() {
  if (have() && text_[pos_] == '-') ++pos_;
  if (!have() || !isDigit(text_[pos_])) return fail("неверное число");
  // A leading zero stands alone: of "01" only the 0 is consumed, and the 1 is left to fail as a
  // missing comma or as data after the value.
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    while (have() && isDigit(text_[pos_])) ++pos_;
  }
  if (have() && text_[pos_] == '.') {
    ++pos_;
    if (!have() || !isDigit(text_[pos_])) return fail("неверное число");
    while (have() && isDigit(text_[pos_])) ++pos_;
  }
  if (have() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (have() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!have() || !isDigit(text_[pos_])) return fail("неверное число");
    while (have() && isDigit(text_[pos_])) ++pos_;
  }
  return {};
}

Status JsonCursor::readInt64(std::int64_t& out) {
  if (peek() != Kind::number) return fail("ожидалось число");
  // Taken after peek(), which may shift the buffer; skipNumber drops nothing, so the offset holds.
  // The failures below return to it, so they name the number's first byte, and out is written only
  // on success.
  const std::size_t start = pos_;
  LUMO_RETURN_IF_FAILED(skipNumber());
  std::string_view token = text_.substr(start, pos_ - start);
  if (token.find_first_of(".eE") != std::string_view::npos) {
    pos_ = start;
    return fail("ожидалось целое число без дробной части и порядка");
  }
  const bool negative = token[0] == '-';
  if (negative) token.remove_prefix(1);
  // Accumulated as a negative number, whose range includes the minimum.
  constexpr std::int64_t kMin = INT64_MIN;
  std::int64_t v = 0;
  for (char c : token) {
    const int d = c - '0';
    // True when v * 10 - d would pass the minimum, tested without overflowing. Division rounds
    // toward zero, so with v at -922337203685477580 a digit 8 is accepted, giving exactly
    // INT64_MIN, and a 9 is refused.
    if (v < (kMin + d) / 10) {
      pos_ = start;
      return fail("число вне 64-битного диапазона");
    }
    v = v * 10 - d;
  }
  if (!negative) {
    // 9223372036854775808 without a minus sign lands here: the minimum has no positive
    // counterpart, and negating it would overflow.
    if (v == kMin) {
      pos_ = start;
      return fail("число вне 64-битного диапазона");
    }
    v = -v;
  }
  out = v;
  return {};
}

Status JsonCursor::expectLiteral(std::string_view word) {
  (void)have(word.size());
  // substr stops at the end of the text, so a cut-off word simply compares unequal; pos_ then
  // still marks the word's start for the error.
  if (text_.substr(pos_, word.size()) != word) return fail("неверное значение");
  pos_ += word.size();
  return {};
}

Status JsonCursor::readNull() {
  if (peek() != Kind::null) return fail("ожидался null");
  return expectLiteral("null");
}

// Alternates between two states: the outer loop expects a value, the inner one follows a finished
// value. For {"a":[1]} open grows to "{[", then after the 1 each closing bracket removes one, and
// empty means done. Depth costs one byte a level in open, and no stack.
Status JsonCursor::skipValue() {
  std::string open;  // '{' or '[' for every container entered
  std::string scratch;
  for (;;) {
    // Here a value is expected.
    switch (peek()) {
      case Kind::object:
      case Kind::array: {
        const char close = text_[pos_] == '{' ? '}' : ']';
        ++pos_;
        skipSpace();
        if (have() && text_[pos_] == close) {
          ++pos_;
          // An empty container is already a complete value and was never pushed, so it goes
          // straight to the closing loop.
          break;
        }
        open += close == '}' ? '{' : '[';
        if (close == '}') {
          LUMO_RETURN_IF_FAILED(readString(scratch));
          skipSpace();
          if (!have() || text_[pos_] != ':') return fail("ожидалось двоеточие");
          ++pos_;
        }
        continue;
      }
      // Skipped strings are still decoded, so a bad escape or control character fails here as it
      // would in a wanted value.
      case Kind::string: LUMO_RETURN_IF_FAILED(readString(scratch)); break;
      case Kind::number: LUMO_RETURN_IF_FAILED(skipNumber()); break;
      case Kind::boolean:
        LUMO_RETURN_IF_FAILED(expectLiteral(text_[pos_] == 't' ? "true" : "false"));
        break;
      case Kind::null: LUMO_RETURN_IF_FAILED(expectLiteral("null")); break;
      case Kind::end: return fail("неожиданный конец данных");
      case Kind::bad: return fail("неожиданный символ");
    }
    // A value is complete: close containers until one continues.
    for (;;) {
      if (open.empty()) return {};
      skipSpace();
      if (!have()) return fail("неожиданный конец данных");
      const bool inObject = open.back() == '{';
      if (text_[pos_] == (inObject ? '}' : ']')) {
        ++pos_;
        open.pop_back();
        // The container just closed is itself a finished value of the one around it, so the same
        // checks run again one level up.
        continue;
      }
      if (text_[pos_] != ',')
        return fail(inObject ? "ожидалась запятая или }" : "ожидалась запятая или ]");
      ++pos_;
      if (inObject) {
        LUMO_RETURN_IF_FAILED(readString(scratch));
        skipSpace();
        if (!have() || text_[pos_] != ':') return fail("ожидалось двоеточие");
        ++pos_;
      }
      break;
    }
  }
}

int keyRank(std::string_view key, std::string_view field) {
  if (key == field) return 2;
  if (key.size() != field.size()) return 0;
  // Folds A to Z only; bytes of non-ASCII letters have to match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < key.size(); ++i)
    if (lower(key[i]) != lower(field[i])) return 0;
  return 1;
}

Status JsonCursor::expectEnd() {
  skipSpace();
  if (have()) return fail("лишние данные после значения");
  return {};
}

}  // namespace lumo
