// The program's one global object.
#include "app/ZandrelApp.h"

CZandrelApp theApp;
