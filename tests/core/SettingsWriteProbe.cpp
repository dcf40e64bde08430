// Writes one value to the settings file beside it, as the program does, and answers through its
// exit code whether the settings say it was stored: 0 stored, 1 not, 2 bad arguments.
//   SettingsWriteProbe <section> <key> <length>
// The value is <length> characters of catalogue-like text.
#include "core/Settings.h"

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int length = std::atoi(argv[3]);
    CString value;
    while (value.GetLength() < length)
        value += L"Addon^^1.0.0.0^^http://127.0.0.1/download/addon.zip||";
    return WriteIniString(CString(argv[1]), CString(argv[2]), value.Left(length)) ? 0 : 1;
}
