// The PI DXE services table, found as a configuration table, and the global
// coherency domain map it manages.
#pragma once

#include "uefi/guid.h"
#include "uefi/status.h"
#include "uefi/table_header.h"

// A UINT32 with named constants rather than an enum, so that its size in the structures and calls
// below is fixed at four bytes.
typedef UINT32 EFI_GCD_MEMORY_TYPE;
constexpr EFI_GCD_MEMORY_TYPE EfiGcdMemoryTypeNonExistent = 0;
constexpr EFI_GCD_MEMORY_TYPE EfiGcdMemoryTypeReserved = 1;
constexpr EFI_GCD_MEMORY_TYPE EfiGcdMemoryTypeSystemMemory = 2;
constexpr EFI_GCD_MEMORY_TYPE EfiGcdMemoryTypeMemoryMappedIo = 3;
typedef UINT32 EFI_GCD_ALLOCATE_TYPE;
// Asks for exactly the address that BaseAddress points to, rather than a search for a free one.
constexpr EFI_GCD_ALLOCATE_TYPE EfiGcdAllocateAddress = 2;

// One set of bits serves two fields: Capabilities says what a range may be given, Attributes what
// it has now.
constexpr UINT64 EFI_MEMORY_UC = 0x0000000000000001ULL;
constexpr UINT64 EFI_MEMORY_WC = 0x0000000000000002ULL;
constexpr UINT64 EFI_MEMORY_WT = 0x0000000000000004ULL;
constexpr UINT64 EFI_MEMORY_WB = 0x0000000000000008ULL;
constexpr UINT64 EFI_MEMORY_WP = 0x0000000000001000ULL;
constexpr UINT64 EFI_MEMORY_RUNTIME = 0x8000000000000000ULL;

struct EFI_GCD_MEMORY_SPACE_DESCRIPTOR {
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64 Length;
  UINT64 Capabilities;
  UINT64 Attributes;
  // Four bytes of padding follow, which bring ImageHandle from 36 to 40.
  EFI_GCD_MEMORY_TYPE GcdMemoryType;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DeviceHandle;
};
static_assert(OFFSET_OF(EFI_GCD_MEMORY_SPACE_DESCRIPTOR, GcdMemoryType) == 32, "GCD layout");
static_assert(OFFSET_OF(EFI_GCD_MEMORY_SPACE_DESCRIPTOR, ImageHandle) == 40, "GCD layout");
static_assert(sizeof(EFI_GCD_MEMORY_SPACE_DESCRIPTOR) == 56, "GCD layout");

struct EFI_DXE_SERVICES {
  EFI_TABLE_HEADER Hdr;
  EFI_STATUS(EFIAPI *AddMemorySpace)
  (EFI_GCD_MEMORY_TYPE GcdMemoryType, EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length,
   UINT64 Capabilities);
  // BaseAddress is read and written: the wanted address goes in for EfiGcdAllocateAddress, and the
  // allocated one comes out.
  EFI_STATUS(EFIAPI *AllocateMemorySpace)
  (EFI_GCD_ALLOCATE_TYPE GcdAllocateType, EFI_GCD_MEMORY_TYPE GcdMemoryType, UINTN Alignment,
   UINT64 Length, EFI_PHYSICAL_ADDRESS *BaseAddress, EFI_HANDLE ImageHandle,
   EFI_HANDLE DeviceHandle);
  // Gives up the allocation but leaves the range in the map; RemoveMemorySpace takes it out of the
  // map, so an allocated range must be freed first.
  EFI_STATUS(EFIAPI *FreeMemorySpace)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length);
  EFI_STATUS(EFIAPI *RemoveMemorySpace)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length);
  // Describes the whole region around BaseAddress, which may start below it; count what is left
  // from BaseAddress, not from the descriptor's Length alone.
  EFI_STATUS(EFIAPI *GetMemorySpaceDescriptor)
  (EFI_PHYSICAL_ADDRESS BaseAddress, EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor);
  // Attributes outside the range's Capabilities are refused.
  EFI_STATUS(EFIAPI *SetMemorySpaceAttributes)
  (EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length, UINT64 Attributes);
  VOID *GetMemorySpaceMap;
  VOID *AddIoSpace;
  VOID *AllocateIoSpace;
  VOID *FreeIoSpace;
  VOID *RemoveIoSpace;
  VOID *GetIoSpaceDescriptor;
  VOID *GetIoSpaceMap;
  VOID *Dispatch;
  VOID *Schedule;
  VOID *Trust;
  VOID *ProcessFirmwareVolume;
  VOID *SetMemorySpaceCapabilities;
};
static_assert(OFFSET_OF(EFI_DXE_SERVICES, AddMemorySpace) == 24, "DXE services layout");
static_assert(OFFSET_OF(EFI_DXE_SERVICES, AllocateMemorySpace) == 32, "DXE services layout");
static_assert(OFFSET_OF(EFI_DXE_SERVICES, GetMemorySpaceDescriptor) == 56, "layout");
static_assert(OFFSET_OF(EFI_DXE_SERVICES, SetMemorySpaceAttributes) == 64, "layout");
// 18 members after the 24-byte header: 24 + 18 * 8 = 168.
static_assert(sizeof(EFI_DXE_SERVICES) == 168, "DXE services layout");

// Compared with the GUIDs of the system table's configuration entries to find the table.
inline constexpr EFI_GUID gEfiDxeServicesTableGuid = {
    0x05AD34BA, 0x6F02, 0x4214, {0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9}};
