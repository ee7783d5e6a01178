// A test image that calls firmware without end: each call is one more entry
// in the simulator's call log.
#include "driver/firmware_services.h"

extern "C" EFI_STATUS EFIAPI TestImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *Table) {
  EFI_BOOT_SERVICES *Boot = Table->BootServices;
  for (;;) {
    VOID *Interface = nullptr;
    Boot->LocateProtocol(&gEfiPciIoProtocolGuid, nullptr, &Interface);
  }
}
