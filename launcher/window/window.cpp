// Placeholder until the window lands: the fall-back path, the work inline.
#include "window.h"

namespace lumo {

void runWindow(const std::function<void()>& work) { work(); }

}  // namespace lumo
