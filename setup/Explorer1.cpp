/*
 * Only the agreement page browser's destructor, defined out of line.
 */
#include "setup/Explorer1.h"

CExplorer1::~CExplorer1() = default;
