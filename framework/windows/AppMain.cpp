// The program's entry point for programs linked with -municode. Kept alone in this file so
// that test programs, which have their own main, never take it from the library.
#include "framework/windows/WinApp.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR cmdLine, int cmdShow) {
    return AfxWinMain(instance, previous, cmdLine, cmdShow);
}
