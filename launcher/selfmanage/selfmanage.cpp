// Placeholder until self-installation and self-update land.
#include "selfmanage.h"

namespace lumo {

void settle(const std::string&) {}
void selfUpdate(const std::string&, const std::string&) {}

}  // namespace lumo
