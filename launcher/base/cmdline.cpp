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

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> out(1);
  std::size_t i = 0;
  if (i < line.size() && line[i] == '"') {
    // The program path cannot hold a quote, so no escapes are needed there.
    std::size_t end = line.find('"', 1);
    out[0] = line.substr(1, end == std::string_view::npos ? line.npos : end - 1);
    i = end == std::string_view::npos ? line.size() : end + 1;
  } else {
    while (i < line.size() && !isBlank(line[i])) ++i;
    out[0] = line.substr(0, i);
  }

  bool quoted = false;
  bool inElement = false;
  std::size_t slashes = 0;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (isBlank(c) && !quoted) {
      if (inElement) out.back().append(slashes, '\\');
      inElement = false;
      slashes = 0;
      continue;
    }
    if (!inElement) {
      out.emplace_back();
      inElement = true;
    }
    std::string& arg = out.back();
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c != '"') {
      arg.append(slashes, '\\');
      arg += c;
    } else if (slashes % 2 == 1) {
      arg.append(slashes / 2, '\\');
      arg += '"';
    } else {
      arg.append(slashes / 2, '\\');
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        // The older C runtimes' rule, which the system function keeps: a
        // doubled quote inside quotes is one literal quote, and quoting ends.
        arg += '"';
        ++i;
        quoted = false;
      } else {
        quoted = !quoted;
      }
    }
    slashes = 0;
  }
  if (inElement) out.back().append(slashes, '\\');
  return out;
}

std::string exitStatusText(std::uint32_t code) {
  char buf[32];
  if (code < 65536) std::snprintf(buf, sizeof buf, "код выхода %u", static_cast<unsigned>(code));
  else std::snprintf(buf, sizeof buf, "код выхода 0x%x", static_cast<unsigned>(code));
  return buf;
}

Error exitStatusError(std::uint32_t code) {
  return Error(exitStatusText(code), ErrorKind::exitStatus, code);
}

}  // namespace lumo
