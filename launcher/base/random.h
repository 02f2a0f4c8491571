// Unpredictable values from the system's random number generator.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace lumo {

// bytes random bytes from the system's generator (BCryptGenRandom), as
// 2 * bytes lower-case hexadecimal digits: for names nobody may guess, such as
// a pipe another user could otherwise create first. An error when the
// generator cannot be reached; there is no weaker fall-back.
Result<std::string> randomHex(std::size_t bytes);

// prefix followed by 32 random hexadecimal digits: the one way the launcher
// names a temporary file, probe or pipe, so that no other process, however it
// guesses, can have made that name first or make it while it is in use. An
// error when the generator cannot be reached.
Result<std::string> uniqueName(std::string_view prefix);

}  // namespace lumo
