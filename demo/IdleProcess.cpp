// Stand-in for a running game process (built as "quorvath.exe" and "qzklogin.exe"): it shows
// nothing and does nothing until it is ended or its lifetime runs out.
//
//   quorvath.exe [--lifetime <seconds>]
#include "StandIn.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    std::optional<unsigned> lifetime = standin::LifetimeSeconds(standin::Arguments());
    if (!lifetime) return standin::kBadArguments;
    Sleep(*lifetime * 1000);
    return 0;
}
