// The process's command line, split by the system's rules and converted to
// UTF-8 once.
#pragma once

#include <string>
#include <vector>

namespace lumo {

// Element 0 is the program's path; there is always at least that element.
const std::vector<std::string>& processArgs();

}  // namespace lumo
