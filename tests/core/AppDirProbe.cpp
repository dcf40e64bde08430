// Reports where the program takes its folder to be: writes "Version=probe" to its settings file
// and prints the folder and the application's name, one per line, in UTF-8.
#include "core/Settings.h"
#include "framework/base/Module.h"

int main() {
    WriteIniString(settings::kSectionZandrel, settings::kKeyVersion, L"probe");
    const CStringA report = WideToMultiByte(GetAppDir() + L"\n" + AfxGetAppName(), CP_UTF8);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), report.GetString(), DWORD(report.GetLength()),
              &written, nullptr);
    return 0;
}
