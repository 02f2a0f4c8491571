// Reading what the service control program prints. Its labels are in the
// system's language ("BINARY_PATH_NAME" on an English system,
// "Имя_двоичного_файла" on a Russian one), so nothing here looks at them: a
// field is known by its place among the indented "label : value" lines, which
// sc prints in the same order in every language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace lumo {

// The program text of the service from the output of "sc qc": the value of
// the fourth field (after the type, the start type and the error control, each
// a number). An error when the text does not have that shape.
Result<std::string> programOfConfig(std::string_view qcOutput);

// The service's state from the output of "sc query": the number that starts
// the second field (after the type), as SERVICE_STATUS names it (1 stopped,
// 3 stop pending, 4 running, ...). An error when the text does not have that
// shape.
Result<std::uint32_t> stateOfQuery(std::string_view queryOutput);

inline constexpr std::uint32_t kServiceStopped = 1;

}  // namespace lumo
