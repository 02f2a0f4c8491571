// Windows path arithmetic done lexically, with no file-system access, so it
// behaves the same in native tests and under Windows.
#pragma once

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

// The last element of the path.
std::string baseName(std::string_view path);

}  // namespace lumo
