// The names that reports give statuses, GUIDs, pool and GCD memory types.
// dxesim and the U-Boot harness both print them, and their reports are
// compared name for name: one table keeps the two from drifting apart.
#pragma once

#include "driver/firmware_services.h"

// "EFI_NOT_FOUND", "EFI_WARN_STALE_DATA", ...; null for a status UEFI does not name.
const char *FirmwareStatusName(EFI_STATUS Status);
// "gPcdProtocolGuid", ... for the GUIDs the driver and its platform use; null for others.
const char *FirmwareGuidName(const EFI_GUID &Guid);
// "EfiBootServicesData", ...; null for the OEM and OS types.
const char *FirmwarePoolTypeName(UINT32 Type);
// "MemoryMappedIo", ...; null past the PI GCD memory types.
const char *FirmwareGcdTypeName(EFI_GCD_MEMORY_TYPE Type);
// "EFI_NOT_FOUND", ...; "unknown error" or "unknown warning" for a status UEFI does not name.
const char *FirmwareStatusText(EFI_STATUS Status);
// Registry form, upper case, 36 characters and a terminator.
VOID FormatFirmwareGuid(const EFI_GUID &Guid, char Text[37]);
