/*
 * Fills a buffer of the caller's, which must hold 613 bytes.
 */
#include "platform/setup_defaults.h"

namespace platform {

VOID DefaultSetupData(UINT8 *Data) {
  for (UINTN Index = 0; Index < DefaultSetupSize; Index++)
    Data[Index] = 0;
  // Must follow the loop, which zeroes this byte too.
  Data[SetupUsbEnableOffset] = SetupUsbEnableDefault;
}

} // namespace platform
