// Writes the desktop shortcut for the target given as its argument, in a process of its own (the
// shell keeps a process's first view of the desktop folder); exits with the result code.
#include "setup/Shortcut.h"

#include <objbase.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return int(E_INVALIDARG);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const HRESULT result = CreateDesktopShortcut(argv[1]);
    CoUninitialize();
    return int(result);
}
