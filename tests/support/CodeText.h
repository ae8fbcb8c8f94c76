#pragma once
#include <string>

#include "platform/kernel/OS.h"

// A message code as its four characters ("non0", "_QRQ"); a byte that is not a printable
// character shows as '?'.
std::string CodeText(uint32 what);
