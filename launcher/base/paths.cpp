#include "base/paths.h"

#include <vector>

#include "base/text.h"

namespace lumo {

namespace {
bool isSep(char c) { return c == '\\' || c == '/'; }

// Length of the volume prefix: "C:" or "\\host\share".
std::size_t volumeLength(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')))
    return 2;
  // The test for '.' keeps device paths from being read as a host. For "\\host\share\a" the result
  // is 12; a host with no share after it has no volume and gives 0.
  if (p.size() >= 5 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2]) && p[2] != '.') {
    std::size_t n = 3;
    while (n < p.size() && !isSep(p[n])) ++n;  // host
    if (n >= p.size()) return 0;
    ++n;
    if (n >= p.size() || isSep(p[n])) return 0;
    while (n < p.size() && !isSep(p[n])) ++n;  // share
    return n;
  }
  return 0;
}

// "\\?\" (extended) and "\\.\" (device) forms, which the system takes as given.
bool isLiteralForm(std::string_view p) {
  return p.size() >= 4 && p[0] == '\\' && p[1] == '\\' && (p[2] == '?' || p[2] == '.') &&
         p[3] == '\\';
}

// The plain form of an extended-length path ("\\?\C:\a" -> "C:\a",
// "\\?\UNC\host\share" -> "\\host\share"); any other path as it is.
std::string plainPath(std::string_view path) {
  if (path.starts_with("\\\\?\\UNC\\")) return "\\\\" + std::string(path.substr(8));
  if (path.starts_with("\\\\?\\")) return std::string(path.substr(4));
  return std::string(path);
}
}  // namespace

std::string cleanPath(std::string_view path) {
  const std::size_t vol = volumeLength(path);
  std::string volume(path.substr(0, vol));
  for (char& c : volume)
    if (c == '/') c = '\\';
  std::string_view rest = path.substr(vol);
  const bool rooted = !rest.empty() && isSep(rest[0]);

  std::vector<std::string_view> parts;
  std::size_t dotdots = 0;  // leading ".." elements a relative path keeps
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSep(rest[i])) ++i;
    std::size_t j = i;
    while (j < rest.size() && !isSep(rest[j])) ++j;
    std::string_view el = rest.substr(i, j - i);
    i = j;
    if (el.empty() || el == ".") continue;
    if (el == "..") {
      // parts holds the kept ".." elements first and ordinary names after them, so a name is there
      // to remove only when parts is longer than dotdots. In "a/../../b" the first ".." removes a,
      // the second is kept, and the result is "..\b". A rooted path drops the surplus instead.
      if (parts.size() > dotdots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(el);
        ++dotdots;
      }
      continue;
    }
    parts.push_back(el);
  }

  std::string out = volume;
  if (rooted) out += '\\';
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '\\';
    out += parts[k];
  }
  // A bare drive comes out as "C:.", the current folder on that drive, not its root.
  if (out.size() == volume.size() && !rooted) out += '.';
  return out;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  // Joining an empty dir the usual way would put a backslash in front and turn a relative name
  // into a rooted one.
  if (dir.empty()) return cleanPath(name);
  if (name.empty()) return cleanPath(dir);
  std::string joined(dir);
  joined += '\\';
  joined += name;
  return cleanPath(joined);
}

std::string parentDir(std::string_view path) {
  std::size_t k = path.find_last_of("\\/");
  const std::size_t vol = volumeLength(path);
  // A separator inside the share prefix does not count as one between folders.
  if (k == std::string_view::npos || k < vol) return cleanPath(path.substr(0, vol));
  // The separator right after the volume is the root and must stay: "C:\x" gives "C:\", since "C:"
  // alone would mean the drive's current folder.
  if (k == vol) return cleanPath(path.substr(0, k + 1));
  return cleanPath(path.substr(0, k));
}

bool isFullPath(std::string_view path) {
  if (isLiteralForm(path)) return true;
  const std::size_t vol = volumeLength(path);
  if (vol == 0) return false;
  // A volume is at least two characters long, so path[1] exists here. "C:x" fails because it
  // depends on the drive's current folder.
  if (path[1] == ':') return path.size() > 2 && isSep(path[2]);
  return true;  // a UNC volume is always at its root
}

std::string extendedPath(std::string_view path) {
  if (isLiteralForm(path) || !isFullPath(path)) return std::string(path);
  std::string clean = cleanPath(path);
  if (clean[1] == ':') return "\\\\?\\" + clean;
  return "\\\\?\\UNC" + clean.substr(1);  // "\\host\share" -> "\\?\UNC\host\share"
}

bool isWithin(std::string_view path, std::string_view folder) {
  const std::string p = lowerCase(cleanPath(plainPath(path)));
  std::string f = lowerCase(cleanPath(plainPath(folder)));
  if (p == f) return true;
  if (!f.ends_with('\\')) f += '\\';
  return p.starts_with(f);
}

}  // namespace lumo
