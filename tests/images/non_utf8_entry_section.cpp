// A test image whose entry lies in a section that is not executable and
// whose name is a terminal escape and a byte that is not UTF-8: the loader
// refuses it naming the section, in one line.
#include "driver/firmware_services.h"

#pragma comment(linker, "/SECTION:\x1b[2m\xfe,R")

extern "C" __attribute__((section("\x1b[2m\xfe"))) EFI_STATUS EFIAPI
TestImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return EFI_SUCCESS;
}
