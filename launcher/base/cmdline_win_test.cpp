// The quoting checked against the system's own splitter, the one the product's
// start-up code uses, and our splitter checked to read lines exactly as it does.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <random>

#include "base/cmdline.h"
#include "base/syserror.h"
#include "base/text.h"

namespace lumo {
namespace {

std::vector<std::string> split(const std::string& commandLine) {
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(utf16(commandLine).value().c_str(), &n);
  std::vector<std::string> out;
  for (int i = 0; argv && i < n; ++i) out.push_back(utf8(argv[i]));
  LocalFree(argv);
  return out;
}

void expectRoundTrip(const std::vector<std::string>& args) {
  const std::string program = "C:\\Program Files\\Продукт\\tarvo.exe";
  std::vector<std::string> want = {program};
  want.insert(want.end(), args.begin(), args.end());
  std::string line = buildCommandLine(program, args);
  EXPECT_EQ(split(line), want) << line;
}

TEST(CommandLineRoundTrip, ChosenCases) {
  expectRoundTrip({});
  expectRoundTrip({""});
  expectRoundTrip({"", "", ""});
  expectRoundTrip({"a b", "c\td", "\"", "\"\"", "\\", "\\\\", "a\\", "a b\\", "a b\\\\"});
  expectRoundTrip({"\\\"", "\\\\\"", "x\\\"y", "\"x\"", "\"\\\"\\\\\""});
  expectRoundTrip({"Привет, мир", "Ёлка\\", "путь с \"кавычками\"", "日本語 テキスト"});
  expectRoundTrip({"--relay", "https://h/p q", "--relay=x", "--service", "--console"});
  expectRoundTrip({"\\\\server\\share\\", "C:\\", "\"C:\\a b\\\""});
}

// Strings drawn from the characters the rules treat specially, so every
// combination of backslash runs, quotes and blanks turns up.
TEST(CommandLineRoundTrip, RandomArguments) {
  const std::vector<std::string> alphabet = {"\\", "\"", " ", "\t", "a", "я", "\\\\", ""};
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> args(rng() % 5);
    for (auto& a : args) {
      int len = static_cast<int>(rng() % 8);
      for (int i = 0; i < len; ++i) a += alphabet[rng() % alphabet.size()];
    }
    expectRoundTrip(args);
    if (HasFailure()) break;
  }
}

void expectSplitAsSystem(const std::string& line) {
  EXPECT_EQ(splitCommandLine(line), split(line)) << "[" << line << "]";
}

TEST(SplitCommandLine, MatchesSystemOnChosenLines) {
  const char* lines[] = {
      "p.exe",
      "\"C:\\Program Files\\Продукт\\tarvo.exe\" --relay \"https://h/p q\"",
      "C:\\Tarvo\\tarvo.exe --service",
      "\"C:\\a\\\"x\\\" y",
      "C:\\a\"b c\" d",
      "\"unclosed program path",
      " leading blank",
      "\tleading tab",
      "   ",
      "p \"\" \"\"\"\" \"\"\"\"\"\"",
      "p \"\"\"\" x \"\"\"\"\" y",
      "p \"a\"\"b\"\"c\" d \"a\"\"\"b\" e",
      "p a\"\"b \"\"a\"\"",
      "p \\ \\\\ a\\\\\\b \"a b\\\\\" c\\",
      "p a\\\"b a\\\\\"b c\" a\\\\\\\"b a\\\\\\\\\"b c\"",
      "p \"a\\\"\" \"b\\\\\"\" x",
      "p \"trailing\\",
      "p trailing\\\\",
      "p a\tb\t\t\"c\td\"\t",
      "p \"Привет, мир\" Ёлка\\ \"путь с \\\"кавычками\\\"\" 日本語",
      "p a\nb c\vd",
  };
  for (const char* line : lines) expectSplitAsSystem(line);
}

// Random lines from the characters the rules look at, so every run of
// backslashes, quotes and blanks turns up, in the program part as well.
TEST(SplitCommandLine, MatchesSystemOnRandomLines) {
  const char alphabet[] = {'a', '"', '\\', ' ', '\t'};
  std::mt19937 rng(2024);
  for (int round = 0; round < 3000; ++round) {
    std::string line(1 + rng() % 16, 'a');
    for (char& c : line) c = alphabet[rng() % sizeof alphabet];
    expectSplitAsSystem(line);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace lumo
