// A test image with a writable, executable section whose name is a terminal
// escape and a byte that is not UTF-8: the report quotes the name, and must
// stay one line per name and valid JSON.
#include "driver/firmware_services.h"

#pragma comment(linker, "/SECTION:\x1b[1m\xff,RWE")

namespace {

__attribute__((section("\x1b[1m\xff"), used)) volatile UINT64 mMarked = 1;
// A pointer in data gives the image a base relocation, so it loads anywhere.
volatile UINT64 *volatile mMarkedAddress = &mMarked;

} // namespace

extern "C" EFI_STATUS EFIAPI TestImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return *mMarkedAddress == 1 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}
