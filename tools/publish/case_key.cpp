#include "publish/case_key.h"

#include <algorithm>
#include <iterator>

#include "base/text.h"

namespace lumo::publish {

namespace {

struct Run {
  char16_t first, last;
  int offset;
  int step;  // 1: every code point of the run; 2: every other one
};

constexpr Run kUpper[] = {
#include "upcase_table.inc"
};

char16_t upper(char16_t c) {
  // The last run that starts at or before c is the only one that can hold it.
  const Run* r = std::upper_bound(std::begin(kUpper), std::end(kUpper), c,
                                  [](char16_t v, const Run& run) { return v < run.first; });
  if (r == std::begin(kUpper)) return c;
  --r;
  if (c > r->last || (c - r->first) % r->step != 0) return c;
  return static_cast<char16_t>(c + r->offset);
}

}  // namespace

std::u16string caseKey(std::string_view utf8) {
  std::u16string key = toUtf16(utf8);
  for (char16_t& c : key) c = upper(c);
  return key;
}

}  // namespace lumo::publish
