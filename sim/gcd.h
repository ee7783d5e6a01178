// The simulated GCD memory-space map: sorted descriptors that cover the whole
// address space, split by every change and merged again where neighbours agree.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "driver/firmware_services.h"

namespace sim {

struct GcdDescriptor {
  uint64_t BaseAddress = 0;
  uint64_t Length = 0;
  uint64_t Capabilities = 0;
  uint64_t Attributes = 0;
  EFI_GCD_MEMORY_TYPE GcdMemoryType = EfiGcdMemoryTypeNonExistent;
  EFI_HANDLE ImageHandle = nullptr;
  EFI_HANDLE DeviceHandle = nullptr;

  uint64_t End() const { return BaseAddress + Length; }
  bool SameProperties(const GcdDescriptor &Other) const;
};

// PI allocate types beyond the one the driver uses.
constexpr EFI_GCD_ALLOCATE_TYPE EfiGcdAllocateAnySearchBottomUp = 0;
constexpr EFI_GCD_ALLOCATE_TYPE EfiGcdMaxAllocateType = 5;
// First GCD memory type that is not defined.
constexpr EFI_GCD_MEMORY_TYPE EfiGcdMemoryTypeMaximum = 7;
// The attributes that only the CPU architecture protocol can program:
// UC, WC, WT, WB, UCE and WP.
constexpr uint64_t GcdCacheAttributes = 0x101FULL;

class GcdMap {
public:
  static constexpr uint64_t AddressLimit = 1ULL << 48; // end of the map, exclusive
  static constexpr uint64_t PageMask = 0xFFF;

  GcdMap(); // one non-existent descriptor over the whole space

  // The DXE services, with their PI rules.
  EFI_STATUS AddMemorySpace(EFI_GCD_MEMORY_TYPE Type, uint64_t Base, uint64_t Length,
                            uint64_t Capabilities);
  // Only EfiGcdAllocateAddress is served; the search types give EFI_UNSUPPORTED.
  EFI_STATUS AllocateMemorySpace(EFI_GCD_ALLOCATE_TYPE AllocateType, EFI_GCD_MEMORY_TYPE Type,
                                 UINTN Alignment, uint64_t Length, uint64_t *Base,
                                 EFI_HANDLE ImageHandle, EFI_HANDLE DeviceHandle);
  EFI_STATUS FreeMemorySpace(uint64_t Base, uint64_t Length);
  EFI_STATUS RemoveMemorySpace(uint64_t Base, uint64_t Length);
  EFI_STATUS GetMemorySpaceDescriptor(uint64_t Address,
                                      EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor) const;
  // CacheControl: the CPU architecture protocol is there. Without it a
  // request that holds a cache attribute gives EFI_NOT_AVAILABLE_YET and
  // changes nothing.
  EFI_STATUS SetMemorySpaceAttributes(uint64_t Base, uint64_t Length, uint64_t Attributes,
                                      bool CacheControl = true);

  // Host presets: each overwrites the range whatever it held, with no rule
  // checked, then merges. The range must lie inside the map.
  void PresetRange(uint64_t Base, uint64_t Length, EFI_GCD_MEMORY_TYPE Type, uint64_t Capabilities,
                   uint64_t Attributes = 0);
  void PresetOwner(uint64_t Base, uint64_t Length, EFI_HANDLE ImageHandle,
                   EFI_HANDLE DeviceHandle = nullptr);
  void PresetAttributes(uint64_t Base, uint64_t Length, uint64_t Attributes);

  // Reading the map.
  std::vector<GcdDescriptor> Descriptors() const;
  std::vector<GcdDescriptor> Overlapping(uint64_t Base, uint64_t Length) const;
  const GcdDescriptor *Find(uint64_t Address) const; // null beyond the map

private:
  using Map = std::map<uint64_t, GcdDescriptor>; // keyed by base address

  static bool RangeInMap(uint64_t Base, uint64_t Length);
  void SplitAt(uint64_t Address);
  // Splits at both ends and returns the first descriptor of the range.
  Map::iterator Isolate(uint64_t Base, uint64_t Length);
  template <typename Check> bool Every(uint64_t Base, uint64_t Length, Check Test) const;
  template <typename Change> void Apply(uint64_t Base, uint64_t Length, Change Edit);
  void Merge();

  Map Map_;
};

} // namespace sim
