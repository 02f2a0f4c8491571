// Names as a Windows file system compares them: without regard to letter case,
// by the one-to-one upper-case mapping of each UTF-16 unit. Two paths with the
// same key are one place on Windows, however they differ in letter case.
#pragma once

#include <string>
#include <string_view>

namespace lumo::publish {

// The key of a UTF-8 name or path. Code points outside the Basic Multilingual
// Plane, like Windows, are left as they are.
std::u16string caseKey(std::string_view utf8);

}  // namespace lumo::publish
