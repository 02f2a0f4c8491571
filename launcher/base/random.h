// Unpredictable values from the system's random number generator.
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace lumo {

// bytes random bytes from the system's generator (BCryptGenRandom), as
// 2 * bytes lower-case hexadecimal digits: for names nobody may guess, such as
// a pipe another user could otherwise create first. An error when the
// generator cannot be reached; there is no weaker fall-back.
Result<std::string> randomHex(std::size_t bytes);

}  // namespace lumo
