// A test image that overwrites the bytes in front of a pool block's header,
// where the host's allocator keeps its own, and leaves the block to the end
// of the run: the fault comes in the simulator's teardown.
#include "driver/firmware_services.h"

namespace {
constexpr UINTN SmashedBytes = 32; // the pool header and the allocator's before it
} // namespace

extern "C" EFI_STATUS EFIAPI TestImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *Table) {
  VOID *Buffer = nullptr;
  if (EFI_ERROR(Table->BootServices->AllocatePool(EfiBootServicesData, 32, &Buffer)))
    return EFI_OUT_OF_RESOURCES;
  volatile UINT8 *Before = static_cast<UINT8 *>(Buffer) - SmashedBytes;
  for (UINTN I = 0; I < SmashedBytes; I++)
    Before[I] = 0xA5;
  return EFI_SUCCESS;
}
