// The earlier agent's folder under Program Files, on this machine.
#pragma once

#include <string>

#include "base/error.h"

namespace lumo {

// Before the folder is removed: where accounts other than SYSTEM,
// Administrators, TrustedInstaller and this administrator (apart from the
// inherit-only CREATOR OWNER entry Program Files carries) may write in it,
// takes it over and gives it and everything inside the protected rights, as
// the data folder's repair does, so nobody can change it while it is removed.
// Answers what was wrong, in words; empty when nothing was, when the folder is
// a link (removed as such), or when the process has no administrator rights
// (its removal then runs with no more rights than the user's own).
Result<std::string> secureForRemoval(const std::string& dir);

}  // namespace lumo
