// Files of the boot volume the harness was loaded from.
#pragma once

#include "driver/firmware_services.h"

namespace harness {

// A whole file into pool; fails the harness when it cannot be read.
VOID ReadBootFile(const CHAR16 *Path, UINT8 **Data, UINTN *Size);

} // namespace harness
