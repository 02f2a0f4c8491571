#include "base/cmdline.h"

#include <gtest/gtest.h>

namespace lumo {

TEST(QuoteArg, Table) {
  struct {
    std::string in, want;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"tab\there", "\"tab\there\""},
      {"C:\\dir\\", "C:\\dir\\"},              // bare: backslashes are literal
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},  // before the closing quote: doubled
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"", "\"\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},        // a\"b -> "a\\\"b"
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},  // a\\"b -> "a\\\\\"b"
      {"a\\b c", "\"a\\b c\""},            // not before a quote: single
      {"\\\\server\\share x", "\"\\\\server\\share x\""},
      {"--relay=https://x/", "--relay=https://x/"},
      {"Привет мир", "\"Привет мир\""},
      {"Привет", "Привет"},
      {"line\nbreak", "\"line\nbreak\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteArg(c.in), c.want) << c.in;
}

TEST(QuoteArg, CommandLineKeepsEmptyArgumentsAndOrder) {
  EXPECT_EQ(buildCommandLine("C:\\app\\tarvo.exe", {}), "\"C:\\app\\tarvo.exe\"");
  EXPECT_EQ(buildCommandLine("C:\\a b\\p.exe", {"", "x", "", "--relay", "y z"}),
            "\"C:\\a b\\p.exe\" \"\" x \"\" --relay \"y z\"");
}

TEST(SplitCommandLine, Table) {
  using V = std::vector<std::string>;
  struct {
    std::string line;
    V want;
  } cases[] = {
      {"", {""}},
      {"p.exe", {"p.exe"}},
      {"\"C:\\Program Files\\p.exe\" a", {"C:\\Program Files\\p.exe", "a"}},
      {"\"C:\\a\\\"x y", {"C:\\a\\", "x", "y"}},  // no escapes in the program
      {"C:\\a\"b c\" d", {"C:\\a\"b", "c d"}},    // unquoted program ends at a blank
      {" a b", {"", "a", "b"}},                   // leading blank: empty program
      {"\"unclosed path", {"unclosed path"}},
      {"p \t a \t\tb  ", {"p", "a", "b"}},
      {"p \"\" \"\"", {"p", "", ""}},
      {"p \"a b\"c d", {"p", "a bc", "d"}},
      {"p a\\b\\\\c\\", {"p", "a\\b\\\\c\\"}},  // backslashes alone are literal
      {"p a\\\"b", {"p", "a\"b"}},              // odd: literal quote
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},      // even: half, quote toggles
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      {"p \"a\"\"b c\"", {"p", "a\"b", "c"}},  // "" inside quotes ends them
      {"p \"\"\"a b\"", {"p", "\"a", "b"}},
      {"p \"unclosed  x", {"p", "unclosed  x"}},
      {"p \"Привет, мир\" Ёлка\\", {"p", "Привет, мир", "Ёлка\\"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.want) << c.line;
}

// Whatever quoteArg makes, the splitter reads back as it was.
TEST(SplitCommandLine, ReadsBackBuiltLines) {
  std::vector<std::string> args = {"", "a b", "\\\"", "x\\", "\"\"", "a\\\\\"b\\", "\t"};
  std::vector<std::string> want = {"C:\\a b\\p.exe"};
  want.insert(want.end(), args.begin(), args.end());
  EXPECT_EQ(splitCommandLine(buildCommandLine(want[0], args)), want);
}

TEST(ExitStatusText, DecimalBelow65536ElseLowerHex) {
  EXPECT_EQ(exitStatusText(3), "код выхода 3");
  EXPECT_EQ(exitStatusText(65535), "код выхода 65535");
  EXPECT_EQ(exitStatusText(65536), "код выхода 0x10000");
  EXPECT_EQ(exitStatusText(0xC0000005u), "код выхода 0xc0000005");
  EXPECT_EQ(exitStatusText(0xFFFFFFFFu), "код выхода 0xffffffff");
}

}  // namespace lumo
