// The runtime services table; the members not used are opaque pointers.
#pragma once

#include "uefi/guid.h"
#include "uefi/status.h"
#include "uefi/table_header.h"

struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;
  // Unused members still hold their 8-byte slots; removing one would shift every later service.
  VOID *GetTime;
  VOID *SetTime;
  VOID *GetWakeupTime;
  VOID *SetWakeupTime;
  VOID *SetVirtualAddressMap;
  VOID *ConvertPointer;
  // DataSize goes in as the capacity of Data and comes back as the variable's size. If the buffer
  // is too small, the call fails but still returns the size needed.
  EFI_STATUS(EFIAPI *GetVariable)
  (const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize,
   VOID *Data);
  VOID *GetNextVariableName;
  // Attributes must match those of an existing variable. A DataSize of 0 deletes it.
  EFI_STATUS(EFIAPI *SetVariable)
  (const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
   const VOID *Data);
  VOID *GetNextHighMonotonicCount;
  VOID *ResetSystem;
  VOID *UpdateCapsule;
  VOID *QueryCapsuleCapabilities;
  VOID *QueryVariableInfo;
};
// The 24-byte header and six pointers: 24 + 6 * 8 = 72.
static_assert(OFFSET_OF(EFI_RUNTIME_SERVICES, GetVariable) == 72, "runtime services layout");
static_assert(OFFSET_OF(EFI_RUNTIME_SERVICES, SetVariable) == 88, "runtime services layout");
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 136, "runtime services layout");

// Recorded by the image entry.
extern EFI_RUNTIME_SERVICES *RuntimeServices;
