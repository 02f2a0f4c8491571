// The start-up floor for scripts/bench.sh: a Windows GUI program that does
// nothing, so its run time under Wine is what any program pays to start.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
