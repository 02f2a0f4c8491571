#include "service/sc_text.h"

#include <vector>

namespace lumo {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The values of the indented "label : value" lines, in order. The service's
// name line and sc's own "[SC] ..." line start at the margin; a line
// continuing the one before it has no colon of its own.
std::vector<std::string_view> fieldValues(std::string_view text) {
  std::vector<std::string_view> values;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || !isSpace(line.front())) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    values.push_back(trimmed(line.substr(colon + 1)));
  }
  return values;
}

bool startsWithDigit(std::string_view s) {
  return !s.empty() && s.front() >= '0' && s.front() <= '9';
}

// The decimal number a field's value starts with ("4  RUNNING"), if any.
bool leadingNumber(std::string_view s, std::uint32_t& n) {
  if (!startsWithDigit(s)) return false;
  n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    if (n > 100000) return false;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return true;
}

}  // namespace

Result<std::string> programOfConfig(std::string_view qcOutput) {
  const std::vector<std::string_view> values = fieldValues(qcOutput);
  if (values.size() < 4 || !startsWithDigit(values[0]) || !startsWithDigit(values[1]) ||
      !startsWithDigit(values[2]))
    return Error("ответ sc qc не прочитан");
  return std::string(values[3]);
}

Result<std::uint32_t> stateOfQuery(std::string_view queryOutput) {
  const std::vector<std::string_view> values = fieldValues(queryOutput);
  std::uint32_t state = 0;
  if (values.size() < 2 || !startsWithDigit(values[0]) || !leadingNumber(values[1], state))
    return Error("ответ sc query не прочитан");
  return state;
}

}  // namespace lumo
