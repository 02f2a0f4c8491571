// Windows path arithmetic done lexically, with no file-system access, so it
// behaves the same in native tests and under Windows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumo {

// Forward slashes become backslashes, repeated separators collapse, "." elements
// drop and ".." removes the element before it ("C:\..\a" stays "C:\a"; a relative
// path keeps leading ".."). A drive ("C:") or UNC ("\\host\share") prefix is kept
// as it is. An empty result is ".".
std::string cleanPath(std::string_view path);

// The two joined by a backslash and cleaned; an empty side is left out.
std::string joinPath(std::string_view dir, std::string_view name);

// The folder part: everything before the last separator, cleaned ("." if none).
std::string parentDir(std::string_view path);

// Whether the path names its volume and starts at its root ("C:\a", "\\host\share\a"),
// so its meaning does not depend on a current folder or drive.
bool isFullPath(std::string_view path);

// The longest path, in UTF-16 units, that every file function takes in the
// plain form: a folder is created only below MAX_PATH less room for an 8.3 name.
inline constexpr std::size_t kPlainPathLimit = 247;

// The extended-length form of a full path ("\\?\C:\a", "\\?\UNC\host\share\a"),
// which the system passes on without the plain form's length limit. The system
// takes that form literally, so the path is cleaned first. Anything else (a
// relative path, one already in a device or extended form) comes back as it is.
std::string extendedPath(std::string_view path);

// Whether path is folder or lies anywhere below it, in plain or extended form,
// compared without regard to letter case as Windows names files.
bool isWithin(std::string_view path, std::string_view folder);

}  // namespace lumo
