// Placeholder until the service work lands.
#include "service/service.h"

namespace lumo {

void reconcileService(const std::string&) {}
void dropLegacy(const std::string&) {}

}  // namespace lumo
