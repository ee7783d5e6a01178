// The harness's GCD memory-space map: sorted descriptors in a fixed array that
// cover the whole address space, split by every change and merged again where
// neighbours agree. Its rules and statuses are the simulator's, so the two
// firmwares answer the driver alike.
#pragma once

#include "driver/firmware_services.h"

namespace harness {

struct GcdEntry {
  UINT64 BaseAddress;
  UINT64 Length;
  UINT64 Capabilities;
  UINT64 Attributes;
  EFI_GCD_MEMORY_TYPE GcdMemoryType;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DeviceHandle;

  UINT64 End() const { return BaseAddress + Length; }
};

constexpr EFI_GCD_ALLOCATE_TYPE GcdMaxAllocateType = 5;
constexpr EFI_GCD_MEMORY_TYPE GcdMemoryTypeMaximum = 7; // first undefined type
// The attributes only the CPU architecture protocol can program: UC, WC, WT,
// WB, UCE and WP.
constexpr UINT64 GcdCacheAttributes = 0x101FULL;

class GcdMap {
public:
  static constexpr UINT64 AddressLimit = 1ULL << 48; // end of the map, exclusive
  static constexpr UINT64 PageMask = 0xFFF;
  static constexpr UINTN Capacity = 128;

  VOID Reset(); // one non-existent descriptor over the whole space

  NODISCARD EFI_STATUS AddMemorySpace(EFI_GCD_MEMORY_TYPE Type, UINT64 Base, UINT64 Length,
                                      UINT64 Capabilities);
  // Only EfiGcdAllocateAddress is served; the search types give EFI_UNSUPPORTED.
  NODISCARD EFI_STATUS AllocateMemorySpace(EFI_GCD_ALLOCATE_TYPE AllocateType,
                                           EFI_GCD_MEMORY_TYPE Type, UINTN Alignment, UINT64 Length,
                                           UINT64 *Base, EFI_HANDLE ImageHandle,
                                           EFI_HANDLE DeviceHandle);
  NODISCARD EFI_STATUS FreeMemorySpace(UINT64 Base, UINT64 Length);
  NODISCARD EFI_STATUS RemoveMemorySpace(UINT64 Base, UINT64 Length);
  NODISCARD EFI_STATUS GetMemorySpaceDescriptor(UINT64 Address,
                                                EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor) const;
  // CacheControl: the CPU architecture protocol is there. Without it a
  // request that holds a cache attribute gives EFI_NOT_AVAILABLE_YET and
  // changes nothing.
  NODISCARD EFI_STATUS SetMemorySpaceAttributes(UINT64 Base, UINT64 Length, UINT64 Attributes,
                                                BOOLEAN CacheControl = TRUE);

  // Presets: each overwrites the range whatever it held, with no rule
  // checked, then merges. The range must lie inside the map.
  VOID PresetRange(UINT64 Base, UINT64 Length, EFI_GCD_MEMORY_TYPE Type, UINT64 Capabilities,
                   UINT64 Attributes);
  VOID PresetOwner(UINT64 Base, UINT64 Length, EFI_HANDLE ImageHandle);

  UINTN Count() const { return Count_; }
  const GcdEntry &At(UINTN Index) const { return Entries_[Index]; }
  const GcdEntry *Find(UINT64 Address) const; // null beyond the map
  // True once a change found no room for its splits: the map is then no
  // longer the one the rules give, and the harness must fail.
  BOOLEAN Overflowed() const { return Overflowed_; }
  // The map's own rules: descriptors in order, each non-empty, covering the
  // whole space without gap or overlap, no two neighbours alike.
  BOOLEAN Consistent() const;

private:
  static BOOLEAN RangeInMap(UINT64 Base, UINT64 Length);
  UINTN IndexOf(UINT64 Address) const;
  BOOLEAN IsBoundary(UINT64 Address) const;
  VOID SplitAt(UINT64 Address);
  template <typename Check> BOOLEAN Every(UINT64 Base, UINT64 Length, Check Test) const;
  template <typename Change> BOOLEAN Apply(UINT64 Base, UINT64 Length, Change Edit);
  VOID Merge();

  GcdEntry Entries_[Capacity] = {};
  UINTN Count_ = 0;
  BOOLEAN Overflowed_ = FALSE;
};

} // namespace harness
