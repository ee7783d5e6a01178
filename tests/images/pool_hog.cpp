// A test image that allocates pool without end and never frees any, whatever
// the allocations return.
#include "driver/firmware_services.h"

namespace {
constexpr UINTN BlockBytes = 1024 * 1024;
} // namespace

extern "C" EFI_STATUS EFIAPI TestImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *Table) {
  EFI_BOOT_SERVICES *Boot = Table->BootServices;
  for (;;) {
    VOID *Buffer = nullptr;
    Boot->AllocatePool(EfiBootServicesData, BlockBytes, &Buffer);
  }
}
