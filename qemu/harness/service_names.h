// The names of the services the harness logs, as UEFI spells them and the
// simulator logs them: the boot, runtime and DXE services by table slot, and
// the platform protocols' functions.
#pragma once

#include "driver/firmware_services.h"

namespace harness {

constexpr UINTN BootSlots = (sizeof(EFI_BOOT_SERVICES) - sizeof(EFI_TABLE_HEADER)) / 8;
constexpr UINTN RuntimeSlots = (sizeof(EFI_RUNTIME_SERVICES) - sizeof(EFI_TABLE_HEADER)) / 8;
constexpr UINTN DxeSlots = (sizeof(EFI_DXE_SERVICES) - sizeof(EFI_TABLE_HEADER)) / 8;

extern const char *const BootServiceNames[BootSlots];
extern const char *const RuntimeServiceNames[RuntimeSlots];
extern const char *const DxeServiceNames[DxeSlots];

// The logged name that Units code units of Name spell, or null.
const char *FindServiceName(const CHAR16 *Name, UINTN Units);

} // namespace harness
