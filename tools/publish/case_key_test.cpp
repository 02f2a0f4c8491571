#include "publish/case_key.h"

#include <gtest/gtest.h>

namespace lumo::publish {
namespace {

TEST(CaseKey, NamesWindowsTakesForOneAreOneKey) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"App.EXE", "app.exe", true},
      {"bin/Data", "BIN/data", true},
      {"Файл-Ёлка.txt", "файл-ёлка.TXT", true},
      {"ÉTÉ ÿ", "été Ÿ", true},                  // Latin-1, and ÿ whose capital lies elsewhere
      {"Ǆ ǅ", "ǆ ǆ", true},                       // a letter with three forms
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true},               // Greek, with a final sigma
      {"Ա ＡＢ", "ա ａｂ", true},                  // Armenian, full-width Latin
      {"a-b_c 1.2", "A-B_C 1.2", true},
      {"straße", "STRASSE", false},               // no one-to-one capital for ß
      {"файл", "фаил", false},
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false},  // beyond the BMP, as on Windows
      {"a/b", "a\\b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(caseKey(c.a) == caseKey(c.b), c.same) << c.a << " | " << c.b;
}

}  // namespace
}  // namespace lumo::publish
