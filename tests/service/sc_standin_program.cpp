// The service tests' build of the launcher runs the stand-in sc.exe, wherever
// the build put it, in place of the system's: a place fixed when it is
// compiled, so no setting of a shipped launcher can choose the program.
#include "base/paths.h"
#include "service/sc.h"

namespace lumo {

std::string scProgram() { return cleanPath(LUMO_SC_STANDIN); }

}  // namespace lumo
