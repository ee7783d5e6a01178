/*
 * Registers a fixed table of MMIO windows in the GCD memory space map and asks for them to be
 * uncached and runtime. RegisterRuntimeMmio finds the DXE services, then adds and allocates the
 * windows while gathering their address span and shared attributes, which the two attribute passes
 * read afterwards. A missing services table or a failed allocation ends the work before those
 * passes, and windows allocated by then stay allocated.
 */
#include "driver/driver.h"

static constexpr UINT64 MmioCapabilities = 0x800000000000100DULL;
static constexpr UINT64 CacheabilityMask = 0x100FULL;
static constexpr UINT64 RuntimeUncached = EFI_MEMORY_RUNTIME | EFI_MEMORY_UC;
static constexpr UINT64 PageMask = 0xFFFULL;

// Writable because registration stores the map's type in GcdType and passes BaseAddress by
// pointer. Rows need not be sorted: the span is found by minimum and maximum.
RUNTIME_MMIO_ENTRY mRuntimeMmioTable[RuntimeMmioCount] = {
    {0xFEDC2000, 0x5000, EfiGcdMemoryTypeMemoryMappedIo, RuntimeUncached},
    {0xFEDC7000, 0x1000, EfiGcdMemoryTypeMemoryMappedIo, RuntimeUncached},
    {0xFEDC8000, 0x1000, EfiGcdMemoryTypeMemoryMappedIo, RuntimeUncached},
    {0xFEDC9000, 0x1000, EfiGcdMemoryTypeMemoryMappedIo, RuntimeUncached},
    {0xFEDCA000, 0x1000, EfiGcdMemoryTypeMemoryMappedIo, RuntimeUncached},
    {0xFEDCB000, 0x1000, EfiGcdMemoryTypeMemoryMappedIo, RuntimeUncached},
    {0xFEDCC000, 0x1000, EfiGcdMemoryTypeMemoryMappedIo, RuntimeUncached},
    {0xFEDCE000, 0x1000, EfiGcdMemoryTypeMemoryMappedIo, RuntimeUncached},
    {0xFEDCD000, 0x1000, EfiGcdMemoryTypeMemoryMappedIo, RuntimeUncached},
    {0xFEDCF000, 0x1000, EfiGcdMemoryTypeMemoryMappedIo, RuntimeUncached},
    {0xFEDD4000, 0x1000, EfiGcdMemoryTypeMemoryMappedIo, RuntimeUncached},
    {0xFEDD5000, 0x1000, EfiGcdMemoryTypeMemoryMappedIo, RuntimeUncached},
};

NODISCARD static EFI_STATUS LocateDxeServices() {
  if (mDxeServices != nullptr) return EFI_SUCCESS;
  const EFI_SYSTEM_TABLE *Table = SystemTable;
  if (Table == nullptr) return EFI_INVALID_PARAMETER;
  const EFI_CONFIGURATION_TABLE *Entry = Table->ConfigurationTable;
  for (UINTN Left = Table->NumberOfTableEntries; Left != 0; Left--, Entry++) {
    if (!GuidEqual(&Entry->VendorGuid, &gEfiDxeServicesTableGuid)) continue;
    mDxeServices = static_cast<EFI_DXE_SERVICES *>(Entry->VendorTable);
    // A matching entry with a null table leaves the cache null, so a later call searches again.
    return mDxeServices != nullptr ? EFI_SUCCESS : EFI_NOT_AVAILABLE_YET;
  }
  return EFI_NOT_AVAILABLE_YET;
}

struct MMIO_SPAN {
  UINT64 CommonAttributes; // the bits that every row's Attributes hold
  UINT64 Lowest;
  UINT64 Highest;
};

// Adds and allocates every window; a failed allocation ends the registration.
NODISCARD static EFI_STATUS AddAndAllocateWindows(EFI_DXE_SERVICES *Dxe, EFI_HANDLE ImageHandle,
                                                  MMIO_SPAN *Span) {
  for (RUNTIME_MMIO_ENTRY &Row : mRuntimeMmioTable) {
    Span->CommonAttributes &= Row.Attributes;
    if (Row.BaseAddress < Span->Lowest) Span->Lowest = Row.BaseAddress;
    if (Row.BaseAddress + Row.Length > Span->Highest) Span->Highest = Row.BaseAddress + Row.Length;

    // The status is not looked at, since adding fails for a range the map already holds; the
    // descriptor read next decides.
    Dxe->AddMemorySpace(static_cast<EFI_GCD_MEMORY_TYPE>(Row.GcdType), Row.BaseAddress, Row.Length,
                        MmioCapabilities);
    EFI_GCD_MEMORY_SPACE_DESCRIPTOR Descriptor;
    // Without a descriptor the window's state is unknown: leave it alone.
    if (EFI_ERROR(Dxe->GetMemorySpaceDescriptor(Row.BaseAddress, &Descriptor))) continue;
    // An owned window is already allocated. Only the allocation is skipped: the span has counted
    // it and SetWindowAttributes still covers it.
    if (Descriptor.ImageHandle != nullptr) continue;
    // The allocation takes the type that the map holds.
    Row.GcdType =
        static_cast<UINT64>(static_cast<INT64>(static_cast<INT32>(Descriptor.GcdMemoryType)));
    EFI_STATUS Status = Dxe->AllocateMemorySpace(
        EfiGcdAllocateAddress, static_cast<EFI_GCD_MEMORY_TYPE>(Row.GcdType), 0, Row.Length,
        &Row.BaseAddress, ImageHandle, nullptr);
    if (EFI_ERROR(Status)) return Status;
  }
  return EFI_SUCCESS;
}

// Uncached over the whole span, holes between windows included.
static VOID SetSpanUncached(EFI_DXE_SERVICES *Dxe, const MMIO_SPAN &Span) {
  UINT64 Start = Span.Lowest & ~PageMask;
  for (;;) {
    EFI_GCD_MEMORY_SPACE_DESCRIPTOR Descriptor;
    if (EFI_ERROR(Dxe->GetMemorySpaceDescriptor(Start, &Descriptor))) return;
    UINT64 PieceEnd = Descriptor.BaseAddress + Descriptor.Length;
    // The map's piece may run past the last window: one ending at 0xFEE00000 would be cut to
    // 0xFEDD6000.
    if (PieceEnd > Span.Highest) PieceEnd = Span.Highest;
    // A descriptor that does not move the walk forward would loop for ever.
    if (PieceEnd <= Start) return;
    if ((Descriptor.Attributes & EFI_MEMORY_UC) == 0) {
      // Begins at Start, not at the descriptor's base, so addresses below the span are left alone.
      Dxe->SetMemorySpaceAttributes(Start, PieceEnd - Start, Descriptor.Attributes | EFI_MEMORY_UC);
    }
    if (PieceEnd >= Span.Highest) return;
    Start = PieceEnd;
  }
}

NODISCARD static EFI_STATUS SetWindowAttributes(EFI_DXE_SERVICES *Dxe, const MMIO_SPAN &Span) {
  EFI_STATUS Status = EFI_SUCCESS;
  for (const RUNTIME_MMIO_ENTRY &Row : mRuntimeMmioTable) {
    Status = Dxe->SetMemorySpaceAttributes(Row.BaseAddress, Row.Length, Row.Attributes);
    if (!EFI_ERROR(Status)) continue;
    // Drops the row's cacheability bits; UC returns only if all rows share it. Here
    // 0x8000000000000001 becomes 0x8000000000000000, then 0x8000000000000001 again.
    UINT64 Retry = Row.Attributes & ~CacheabilityMask;
    Retry |= Span.CommonAttributes & EFI_MEMORY_UC;
    // The retry's outcome is not looked at.
    Dxe->SetMemorySpaceAttributes(Row.BaseAddress, Row.Length, Retry);
  }
  return Status;
}

NODISCARD EFI_STATUS RegisterRuntimeMmio(EFI_HANDLE ImageHandle) {
  EFI_STATUS Status = LocateDxeServices();
  if (EFI_ERROR(Status)) return Status;
  EFI_DXE_SERVICES *Dxe = mDxeServices;
  // Neutral starting values: the first row replaces both bounds and ANDs into all ones. The full
  // table gives Lowest 0xFEDC2000 and Highest 0xFEDD5000 + 0x1000 = 0xFEDD6000, which is
  // exclusive.
  MMIO_SPAN Span = {~0ULL, ~0ULL, 0};
  Status = AddAndAllocateWindows(Dxe, ImageHandle, &Span);
  if (EFI_ERROR(Status)) return Status;
  // One row without UC turns this pass off, because it also reaches addresses that no row lists,
  // here 0xFEDD0000 to 0xFEDD3FFF.
  if ((Span.CommonAttributes & EFI_MEMORY_UC) != 0) SetSpanUncached(Dxe, Span);
  return SetWindowAttributes(Dxe, Span);
}
