// The board's Setup variable as both firmwares give it by default: 613 bytes,
// all 0 but the USB enable byte, which switches the ports on.
#pragma once

#include "driver/firmware_services.h"

namespace platform {

constexpr CHAR16 SetupVariableName[] = u"Setup";
constexpr UINTN DefaultSetupSize = 613;
constexpr UINTN SetupUsbEnableOffset = 510;
constexpr UINT8 SetupUsbEnableDefault = 1;

// Writes the DefaultSetupSize bytes of the default data to Data.
VOID DefaultSetupData(UINT8 *Data);

} // namespace platform
