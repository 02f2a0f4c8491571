#include "base/cmdline.h"

#include <cstdio>

namespace lumo {

std::string quoteArg(std::string_view arg) {
  // Newline and vertical tab are not separators for the splitter, but some
  // other parsers treat them as blanks; quoting them costs nothing.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(arg);
  std::string out = "\"";
  std::size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      // n backslashes before a quote: 2n of them give n literal ones, one
      // more escapes the quote itself.
      out.append(2 * slashes + 1, '\\');
      out += '"';
    } else {
      out.append(slashes, '\\');
      out += c;
    }
    slashes = 0;
  }
  // Backslashes before the closing quote would escape it unless doubled.
  out.append(2 * slashes, '\\');
  out += '"';
  return out;
}

std::string buildCommandLine(std::string_view program, const std::vector<std::string>& args) {
  std::string out = "\"";
  out += program;
  out += '"';
  for (const auto& a : args) {
    out += ' ';
    out += quoteArg(a);
  }
  return out;
}

std::string exitStatusText(std::uint32_t code) {
  char buf[32];
  if (code < 65536)
    std::snprintf(buf, sizeof buf, "exit status %u", static_cast<unsigned>(code));
  else
    std::snprintf(buf, sizeof buf, "exit status 0x%x", static_cast<unsigned>(code));
  return buf;
}

}  // namespace lumo
