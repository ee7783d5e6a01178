/*
 * Lays out the table that the firmware hands to the image's entry point. From it the image reaches
 * the boot services, the runtime services and the configuration tables, and the recorded global
 * pointer gives other code the same access.
 */
#pragma once

#include "uefi/boot_services.h"
#include "uefi/runtime_services.h"

struct EFI_CONFIGURATION_TABLE {
  EFI_GUID VendorGuid;
  VOID *VendorTable;
};
static_assert(sizeof(EFI_CONFIGURATION_TABLE) == 24, "configuration table layout");

struct EFI_SYSTEM_TABLE {
  EFI_TABLE_HEADER Hdr;
  CHAR16 *FirmwareVendor;
  // Four bytes of padding follow, which align the next handle: 24 + 8 + 4 + 4 + 6 * 8 = 88 for
  // RuntimeServices.
  UINT32 FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  VOID *ConIn;
  EFI_HANDLE ConsoleOutHandle;
  VOID *ConOut;
  EFI_HANDLE StandardErrorHandle;
  VOID *StdErr;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  EFI_BOOT_SERVICES *BootServices;
  UINTN NumberOfTableEntries;
  // An array of NumberOfTableEntries elements with no terminator; search it by VendorGuid, which
  // also tells the type behind VendorTable.
  EFI_CONFIGURATION_TABLE *ConfigurationTable;
};
static_assert(OFFSET_OF(EFI_SYSTEM_TABLE, RuntimeServices) == 88, "system table layout");
static_assert(OFFSET_OF(EFI_SYSTEM_TABLE, BootServices) == 96, "system table layout");
static_assert(OFFSET_OF(EFI_SYSTEM_TABLE, NumberOfTableEntries) == 104, "system table layout");
static_assert(OFFSET_OF(EFI_SYSTEM_TABLE, ConfigurationTable) == 112, "system table layout");
static_assert(sizeof(EFI_SYSTEM_TABLE) == 120, "system table layout");

typedef EFI_STATUS(EFIAPI *EFI_IMAGE_ENTRY_POINT)(EFI_HANDLE ImageHandle,
                                                  EFI_SYSTEM_TABLE *SystemTable);

// Recorded by the image entry.
extern EFI_SYSTEM_TABLE *SystemTable;
