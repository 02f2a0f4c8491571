/*
 * Converts a name to UTF-16, then upper-cases it through a compiled-in table.
 */
#include "publish/case_key.h"

#include "base/text.h"

namespace lumo::publish {

namespace {

constexpr CaseRun kUpper[] = {
#include "upcase_table.inc"
};

}  // namespace

std::u16string caseKey(std::string_view utf8) {
  std::u16string key = toUtf16(utf8);
  // Each unit yields exactly one, so ß cannot become SS.
  for (char16_t& c : key) c = static_cast<char16_t>(mapByRuns(kUpper, c));
  return key;
}

}  // namespace lumo::publish
