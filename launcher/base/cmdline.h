// Building a child's command line so that the system's splitting
// (CommandLineToArgvW and the C runtime's rules) gives back exactly the
// arguments we meant, and splitting our own command line the same way. Pure
// text work, no platform headers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace lumo {

// One argument in the form the splitter reads back unchanged: left bare when
// it is non-empty and holds no blank or quote; otherwise quoted, with every
// quote escaped and the backslashes before a quote or before the closing
// quote doubled. Other backslashes are literal and stay single.
std::string quoteArg(std::string_view arg);

// The whole command line: the program path in plain quotes (the splitter reads
// element 0 without escapes, and a path cannot hold a quote), then each of
// args quoted by quoteArg, separated by single spaces.
std::string buildCommandLine(std::string_view program, const std::vector<std::string>& args);

// Splits a command line as CommandLineToArgvW does, on UTF-8 text (the rules
// look only at ASCII blanks, quotes and backslashes). Element 0, the program,
// runs to the next quote when it starts with one, else to the first space or
// tab, with no escapes; a line that starts with a blank has an empty element 0.
// In later elements backslashes count only before a quote, and inside quotes
// two quotes in a row give one literal quote and end the quoting. Always at
// least one element; an empty line gives one empty element (the system
// function would put the module path there instead).
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// How an exit code appears in the log: "код выхода 3", or in lower-case hex
// with 0x from 65536 on ("код выхода 0x10000").
std::string exitStatusText(std::uint32_t code);
// A program's non-zero exit status as a failure: its text, kind exitStatus,
// the status as the code.
Error exitStatusError(std::uint32_t code);

}  // namespace lumo
