#include "release/path_rule.h"

#include "base/paths.h"
#include "base/text.h"
#include "json/json_cursor.h"

namespace lumo {

namespace {

bool equalsAsciiNoCase(std::string_view a, std::string_view b) { return keyRank(a, b) > 0; }

// Windows opens a device, not a file, for these names, with or without an
// extension and whatever the letter case.
bool isDeviceName(std::string_view element) {
  std::string_view base = element.substr(0, element.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view name : {"CON", "PRN", "AUX", "NUL"})
    if (equalsAsciiNoCase(base, name)) return true;
  if (base.size() < 4) return false;
  const std::string_view stem = base.substr(0, 3), number = base.substr(3);
  if (!equalsAsciiNoCase(stem, "COM") && !equalsAsciiNoCase(stem, "LPT")) return false;
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";  // ¹ ² ³
}

// Why Windows would not store this element of a cleaned path under exactly
// this name (it silently drops a trailing dot or space, and opens a device for
// a device name), or empty when it would.
std::string nameBreach(std::string_view element) {
  if (element.back() == '.' || element.back() == ' ')
    return "Windows отбрасывает точку или пробел в конце имени";
  if (isDeviceName(element)) return "имя устройства Windows";
  return {};
}

void appendHexByte(std::string& out, unsigned char u) {
  out += kLowerHexDigits[u >> 4];
  out += kLowerHexDigits[u & 15];
}

// Why the path holds a character that no Windows name may hold (a NUL would
// also end the name early), or empty when it holds none.
std::string forbiddenCharacter(std::string_view path) {
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20) {
      std::string why = "управляющий символ 0x";
      appendHexByte(why, u);
      return why + " в имени";
    }
    if (std::string_view("<>\"|?*").find(c) != std::string_view::npos)
      return format("знак %s запрещён в именах Windows", std::string(1, c));
  }
  return {};
}

// The path as one log line can show it: control characters as \xNN.
std::string shownPath(std::string_view path) {
  std::string out;
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20) {
      out += c;
    } else {
      out += "\\x";
      appendHexByte(out, u);
    }
  }
  return out;
}

}  // namespace

Status checkPathRule(std::string_view path) {
  const std::string shown = shownPath(path);
  const auto refuse = [&](std::string_view why = {}) {
    if (why.empty()) return Error(format("недопустимый путь в манифесте: %s", shown));
    return Error(format("недопустимый путь в манифесте: %s: %s", shown, why));
  };
  if (path.empty() || path.find(':') != std::string_view::npos) return refuse();
  if (path[0] == '/' || path[0] == '\\') return refuse();
  // Checked on the path as sent: the same text is also the download address.
  if (const std::string why = forbiddenCharacter(path); !why.empty()) return refuse(why);
  const std::string cleaned = cleanPath(path);
  if (cleaned == "." || cleaned == ".." || cleaned.starts_with("..\\")) return refuse();
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = cleaned.find('\\', start);
    if (const std::string why = nameBreach(std::string_view(cleaned).substr(start, end - start));
        !why.empty())
      return refuse(why);
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

Status checkManifestPaths(const manifest& m) {
  for (std::size_t i = 0; i < m.files.size(); ++i)
    LUMO_RETURN_IF_FAILED(checkPathRule(m.files.pathAt(i)));
  if (!m.entry.empty()) LUMO_RETURN_IF_FAILED(checkPathRule(m.entry));
  return {};
}

std::string localTargetPath(std::string_view appDir, std::string_view path) {
  return joinPath(appDir, path);
}

}  // namespace lumo
