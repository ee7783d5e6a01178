// A test image that gives LocateProtocol a GUID pointer that is aligned and
// not null but points at no memory: the simulator's own read of it faults.
#include "driver/firmware_services.h"

namespace {
constexpr UINTN Unmapped = 0x1000; // below the lowest address a process may map
} // namespace

extern "C" EFI_STATUS EFIAPI TestImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *Table) {
  VOID *Interface = nullptr;
  return Table->BootServices->LocateProtocol(reinterpret_cast<const EFI_GUID *>(Unmapped), nullptr,
                                             &Interface);
}
