// A test image that overwrites the pool header in front of a block it
// allocated, then frees the block.
#include "driver/firmware_services.h"

namespace {
constexpr UINTN HeaderBytes = 16;
} // namespace

extern "C" EFI_STATUS EFIAPI TestImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *Table) {
  EFI_BOOT_SERVICES *Boot = Table->BootServices;
  VOID *Buffer = nullptr;
  if (EFI_ERROR(Boot->AllocatePool(EfiBootServicesData, 32, &Buffer))) return EFI_OUT_OF_RESOURCES;
  volatile UINT8 *Before = static_cast<UINT8 *>(Buffer) - HeaderBytes;
  for (UINTN I = 0; I < HeaderBytes; I++)
    Before[I] = 0xA5;
  return Boot->FreePool(Buffer);
}
