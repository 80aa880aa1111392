// A build that ends at once after it starts, with an exit code that says it
// failed: the self-update's checks install it as the next build, to see the
// build before come back and never be offered this one again.

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 3; }
