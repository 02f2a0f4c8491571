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
      {"C:\\dir\\", "C:\\dir\\"},                    // bare: backslashes are literal
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},        // before the closing quote: doubled
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"", "\"\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},                  // a\"b -> "a\\\"b"
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},            // a\\"b -> "a\\\\\"b"
      {"a\\b c", "\"a\\b c\""},                      // not before a quote: single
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

TEST(ExitStatusText, DecimalBelow65536ElseLowerHex) {
  EXPECT_EQ(exitStatusText(3), "exit status 3");
  EXPECT_EQ(exitStatusText(65535), "exit status 65535");
  EXPECT_EQ(exitStatusText(65536), "exit status 0x10000");
  EXPECT_EQ(exitStatusText(0xC0000005u), "exit status 0xc0000005");
  EXPECT_EQ(exitStatusText(0xFFFFFFFFu), "exit status 0xffffffff");
}

}  // namespace lumo
