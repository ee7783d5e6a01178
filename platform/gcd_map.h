// The platform's GCD memory-space map: sorted descriptors in a fixed array
// that cover the whole address space, split by every change and merged again
// where neighbours agree. Both firmwares serve the DXE services from it.
#pragma once

#include "driver/firmware_services.h"

namespace platform {

// The descriptor GetMemorySpaceDescriptor gives, with the end of its range.
struct GcdDescriptor : EFI_GCD_MEMORY_SPACE_DESCRIPTOR {
  UINT64 End() const { return BaseAddress + Length; }
};

// PI allocate types beyond the one the driver uses.
constexpr EFI_GCD_ALLOCATE_TYPE EfiGcdAllocateAnySearchBottomUp = 0;
constexpr EFI_GCD_ALLOCATE_TYPE EfiGcdMaxAllocateType = 5;
constexpr EFI_GCD_MEMORY_TYPE EfiGcdMemoryTypeMaximum = 7; // first undefined type
// The attributes only the CPU architecture protocol can program: UC, WC, WT,
// WB, UCE and WP.
constexpr UINT64 GcdCacheAttributes = 0x101FULL;

class GcdMap {
public:
  static constexpr UINT64 AddressLimit = 1ULL << 48; // end of the map, exclusive
  static constexpr UINT64 PageMask = 0xFFF;
  static constexpr UINTN Capacity = 128;

  // One non-existent descriptor over the whole space; constant, so a global
  // map needs no constructor run.
  constexpr GcdMap() : Entries_{Whole()}, Count_(1) {}
  VOID Reset(); // back to the map as it started

  // The DXE services, with their PI rules. A change that finds no room for
  // its splits gives EFI_OUT_OF_RESOURCES and changes nothing.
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
                   UINT64 Attributes = 0);
  VOID PresetOwner(UINT64 Base, UINT64 Length, EFI_HANDLE ImageHandle,
                   EFI_HANDLE DeviceHandle = nullptr);
  VOID PresetAttributes(UINT64 Base, UINT64 Length, UINT64 Attributes);

  UINTN Count() const { return Count_; }
  const GcdDescriptor &At(UINTN Index) const { return Entries_[Index]; }
  const GcdDescriptor *Find(UINT64 Address) const; // null beyond the map
  // True once a change found no room for its splits: the map is then no
  // longer the one the rules give.
  BOOLEAN Overflowed() const { return Overflowed_; }
  // The map's own rules: descriptors in order, each non-empty, covering the
  // whole space without gap or overlap, no two neighbours alike.
  BOOLEAN Consistent() const;

private:
  static constexpr GcdDescriptor Whole() {
    return GcdDescriptor{{0, AddressLimit, 0, 0, EfiGcdMemoryTypeNonExistent, nullptr, nullptr}};
  }
  static BOOLEAN RangeInMap(UINT64 Base, UINT64 Length);
  UINTN IndexOf(UINT64 Address) const;
  BOOLEAN IsBoundary(UINT64 Address) const;
  VOID SplitAt(UINT64 Address);
  template <typename Check> BOOLEAN Every(UINT64 Base, UINT64 Length, Check Test) const;
  template <typename Change> BOOLEAN Apply(UINT64 Base, UINT64 Length, Change Edit);
  VOID Merge();

  GcdDescriptor Entries_[Capacity];
  UINTN Count_;
  BOOLEAN Overflowed_ = FALSE;
};

} // namespace platform
