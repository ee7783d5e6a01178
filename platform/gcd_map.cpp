/*
 * Keeps the address space as a sorted array of descriptors without gaps and serves the GCD memory
 * calls from it. Each changing service checks its arguments, has Every test the descriptors its
 * range touches, and only then calls Apply, which splits at both ends of the range, edits what
 * lies between and merges equal neighbours. A refused call therefore leaves the descriptors as
 * they were. The Preset methods go to Apply after a range check alone. Overflowed_ records a
 * change refused for lack of room and stays set until Reset.
 */
#include "platform/gcd_map.h"

namespace platform {

// Base and length are left out because neighbours differ in them anyway; all other fields must
// agree, so a merge loses nothing.
static BOOLEAN SameProperties(const GcdDescriptor &A, const GcdDescriptor &B) {
  return A.GcdMemoryType == B.GcdMemoryType && A.Capabilities == B.Capabilities &&
         A.Attributes == B.Attributes && A.ImageHandle == B.ImageHandle &&
         A.DeviceHandle == B.DeviceHandle;
}

VOID GcdMap::Reset() {
  Entries_[0] = Whole();
  Count_ = 1;
  Overflowed_ = FALSE;
}

BOOLEAN GcdMap::RangeInMap(UINT64 Base, UINT64 Length) {
  // Compares with the space left rather than with Base + Length, which could wrap: 0x1000 plus
  // 0xFFFFFFFFFFFFF000 is 0. A Length of 0 passes, so callers test for it themselves.
  return Base < AddressLimit && Length <= AddressLimit - Base;
}

// The descriptor holding Address, which must lie inside the map.
UINTN GcdMap::IndexOf(UINT64 Address) const {
  UINTN Index = 0;
  // The array is sorted and starts at 0, so the last descriptor whose base is not above Address is
  // the one that holds it.
  while (Index + 1 < Count_ && Entries_[Index + 1].BaseAddress <= Address)
    Index++;
  return Index;
}

const GcdDescriptor *GcdMap::Find(UINT64 Address) const {
  if (Address >= AddressLimit || Count_ == 0) return nullptr;
  return &Entries_[IndexOf(Address)];
}

BOOLEAN GcdMap::IsBoundary(UINT64 Address) const {
  // The end of the map is a boundary with no descriptor starting there, so a range may end exactly
  // at AddressLimit without a split.
  return Address >= AddressLimit || Entries_[IndexOf(Address)].BaseAddress == Address;
}

// Cuts the descriptor around Address in two: 0..0x10000 cut at 0x4000 becomes lengths 0x4000 and
// 0xC000, with the same properties. The caller must have made sure of a free entry.
VOID GcdMap::SplitAt(UINT64 Address) {
  if (IsBoundary(Address)) return;
  UINTN Index = IndexOf(Address);
  // Moves from the back, so no entry is overwritten before it is copied.
  for (UINTN Move = Count_; Move > Index + 1; Move--)
    Entries_[Move] = Entries_[Move - 1];
  Count_++;
  GcdDescriptor &Holder = Entries_[Index];
  GcdDescriptor Tail = Holder;
  Tail.BaseAddress = Address;
  // Must come before Holder.Length shrinks, because End() is computed from it.
  Tail.Length = Holder.End() - Address;
  Holder.Length = Address - Holder.BaseAddress;
  Entries_[Index + 1] = Tail;
}

template <typename Check> BOOLEAN GcdMap::Every(UINT64 Base, UINT64 Length, Check Test) const {
  const UINT64 End = Base + Length;
  // The first descriptor may begin below Base and the last may reach past End; a partly covered
  // one is tested too, as its properties hold for all of it.
  for (UINTN Index = IndexOf(Base); Index < Count_ && Entries_[Index].BaseAddress < End; Index++) {
    if (!Test(Entries_[Index])) return FALSE;
  }
  return TRUE;
}

// A change that finds no room for its splits changes nothing.
template <typename Change> BOOLEAN GcdMap::Apply(UINT64 Base, UINT64 Length, Change Edit) {
  // Counts 0 to 2 new entries before anything moves. Merging is not foreseen: with 127 entries a
  // change that needs two splits is refused even if the result would have merged.
  const UINTN Splits = (IsBoundary(Base) ? 0 : 1) + (IsBoundary(Base + Length) ? 0 : 1);
  if (Count_ + Splits > Capacity) {
    Overflowed_ = TRUE;
    return FALSE;
  }
  SplitAt(Base);
  SplitAt(Base + Length);
  const UINT64 End = Base + Length;
  // After the splits a descriptor starts exactly at Base and another ends at End, so the edit
  // cannot reach outside the range.
  for (UINTN Index = IndexOf(Base); Index < Count_ && Entries_[Index].BaseAddress < End; Index++)
    Edit(Entries_[Index]);
  Merge();
  return TRUE;
}

// Packs the array in place. Kept is the last entry written and stays behind Index, so nothing
// unread is overwritten: A, A, B becomes a longer A and B, with Count_ 2.
VOID GcdMap::Merge() {
  UINTN Kept = 0;
  for (UINTN Index = 1; Index < Count_; Index++) {
    if (SameProperties(Entries_[Kept], Entries_[Index])) {
      Entries_[Kept].Length += Entries_[Index].Length;
    } else {
      Entries_[++Kept] = Entries_[Index];
    }
  }
  Count_ = Kept + 1;
}

BOOLEAN GcdMap::Consistent() const {
  if (Count_ == 0 || Entries_[0].BaseAddress != 0) return FALSE;
  for (UINTN Index = 0; Index < Count_; Index++) {
    const GcdDescriptor &Entry = Entries_[Index];
    if (Entry.Length == 0) return FALSE;
    const UINT64 NextBase = Index + 1 < Count_ ? Entries_[Index + 1].BaseAddress : AddressLimit;
    // This one comparison finds both a gap (end below the next base) and an overlap (end above
    // it); for the last entry it demands AddressLimit.
    if (Entry.End() != NextBase) return FALSE;
    if (Index + 1 < Count_ && SameProperties(Entry, Entries_[Index + 1])) return FALSE;
  }
  return TRUE;
}

static BOOLEAN ValidType(EFI_GCD_MEMORY_TYPE Type) {
  // Non-existent is the state RemoveMemorySpace leaves, so it cannot be added or allocated.
  return Type != EfiGcdMemoryTypeNonExistent && Type < EfiGcdMemoryTypeMaximum;
}

NODISCARD EFI_STATUS GcdMap::AddMemorySpace(EFI_GCD_MEMORY_TYPE Type, UINT64 Base, UINT64 Length,
                                            UINT64 Capabilities) {
  if (Length == 0 || !ValidType(Type)) return EFI_INVALID_PARAMETER;
  if (!RangeInMap(Base, Length)) return EFI_UNSUPPORTED;
  BOOLEAN Free = Every(Base, Length, [](const GcdDescriptor &D) {
    return D.GcdMemoryType == EfiGcdMemoryTypeNonExistent;
  });
  if (!Free) return EFI_ACCESS_DENIED;
  BOOLEAN Done = Apply(Base, Length, [&](GcdDescriptor &D) {
    D.GcdMemoryType = Type;
    D.Capabilities = Capabilities;
    D.Attributes = 0;
  });
  return Done ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

NODISCARD EFI_STATUS GcdMap::AllocateMemorySpace(EFI_GCD_ALLOCATE_TYPE AllocateType,
                                                 EFI_GCD_MEMORY_TYPE Type, UINTN Alignment,
                                                 UINT64 Length, UINT64 *Base,
                                                 EFI_HANDLE ImageHandle, EFI_HANDLE DeviceHandle) {
  if (Base == nullptr || ImageHandle == nullptr || Length == 0) return EFI_INVALID_PARAMETER;
  if (AllocateType >= EfiGcdMaxAllocateType || !ValidType(Type)) return EFI_INVALID_PARAMETER;
  // Alignment is a power of two's exponent, and shifting a 64-bit value by 64 or more is undefined
  // in C++.
  if (Alignment >= 64) return EFI_INVALID_PARAMETER;
  if (AllocateType != EfiGcdAllocateAddress) return EFI_UNSUPPORTED;
  const UINT64 Address = *Base;
  // An Alignment of 12 gives the mask 0xFFF, so address 0x1800 is refused.
  const UINT64 AlignMask = (1ULL << Alignment) - 1;
  if ((Address & AlignMask) != 0 || !RangeInMap(Address, Length)) return EFI_NOT_FOUND;
  BOOLEAN Available = Every(Address, Length, [&](const GcdDescriptor &D) {
    // A null ImageHandle marks a descriptor as unallocated, which is why a null one is refused as
    // an argument above.
    return D.GcdMemoryType == Type && D.ImageHandle == nullptr;
  });
  if (!Available) return EFI_NOT_FOUND;
  BOOLEAN Done = Apply(Address, Length, [&](GcdDescriptor &D) {
    D.ImageHandle = ImageHandle;
    D.DeviceHandle = DeviceHandle;
  });
  return Done ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

NODISCARD EFI_STATUS GcdMap::FreeMemorySpace(UINT64 Base, UINT64 Length) {
  if (Length == 0) return EFI_INVALID_PARAMETER;
  if (!RangeInMap(Base, Length)) return EFI_UNSUPPORTED;
  BOOLEAN Allocated =
      Every(Base, Length, [](const GcdDescriptor &D) { return D.ImageHandle != nullptr; });
  if (!Allocated) return EFI_NOT_FOUND;
  // Only the owner goes; type, capabilities and attributes stay, so the range can be allocated
  // again.
  BOOLEAN Done = Apply(Base, Length, [](GcdDescriptor &D) {
    D.ImageHandle = nullptr;
    D.DeviceHandle = nullptr;
  });
  return Done ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

NODISCARD EFI_STATUS GcdMap::RemoveMemorySpace(UINT64 Base, UINT64 Length) {
  if (Length == 0) return EFI_INVALID_PARAMETER;
  if (!RangeInMap(Base, Length)) return EFI_UNSUPPORTED;
  BOOLEAN Present = Every(Base, Length, [](const GcdDescriptor &D) {
    return D.GcdMemoryType != EfiGcdMemoryTypeNonExistent;
  });
  if (!Present) return EFI_NOT_FOUND;
  // Tested after presence, so a range with a hole gives EFI_NOT_FOUND even if part of it is owned.
  BOOLEAN Unowned =
      Every(Base, Length, [](const GcdDescriptor &D) { return D.ImageHandle == nullptr; });
  if (!Unowned) return EFI_ACCESS_DENIED;
  BOOLEAN Done = Apply(Base, Length, [](GcdDescriptor &D) {
    D.GcdMemoryType = EfiGcdMemoryTypeNonExistent;
    D.Capabilities = 0;
    D.Attributes = 0;
  });
  return Done ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

NODISCARD EFI_STATUS GcdMap::GetMemorySpaceDescriptor(
    UINT64 Address, EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor) const {
  if (Descriptor == nullptr) return EFI_INVALID_PARAMETER;
  const GcdDescriptor *Found = Find(Address);
  if (Found == nullptr) return EFI_NOT_FOUND;
  *Descriptor = *Found;
  return EFI_SUCCESS;
}

NODISCARD EFI_STATUS GcdMap::SetMemorySpaceAttributes(UINT64 Base, UINT64 Length, UINT64 Attributes,
                                                      BOOLEAN CacheControl) {
  if (Length == 0 || (Base & PageMask) != 0 || (Length & PageMask) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (!RangeInMap(Base, Length)) return EFI_UNSUPPORTED;
  BOOLEAN Capable = Every(
      Base, Length, [&](const GcdDescriptor &D) { return (Attributes & ~D.Capabilities) == 0; });
  if (!Capable) return EFI_UNSUPPORTED;
  if (!CacheControl && (Attributes & GcdCacheAttributes) != 0) return EFI_NOT_AVAILABLE_YET;
  // Replaces the whole attribute set; bits missing from the request are cleared.
  BOOLEAN Done = Apply(Base, Length, [&](GcdDescriptor &D) { D.Attributes = Attributes; });
  return Done ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

VOID GcdMap::PresetRange(UINT64 Base, UINT64 Length, EFI_GCD_MEMORY_TYPE Type, UINT64 Capabilities,
                         UINT64 Attributes) {
  // An empty range or one outside the map is ignored without a sign to the caller.
  if (Length == 0 || !RangeInMap(Base, Length)) return;
  Apply(Base, Length, [&](GcdDescriptor &D) {
    D.GcdMemoryType = Type;
    D.Capabilities = Capabilities;
    D.Attributes = Attributes;
  });
}

VOID GcdMap::PresetOwner(UINT64 Base, UINT64 Length, EFI_HANDLE ImageHandle,
                         EFI_HANDLE DeviceHandle) {
  if (Length == 0 || !RangeInMap(Base, Length)) return;
  // Null handles are accepted here and make the range unowned.
  Apply(Base, Length, [&](GcdDescriptor &D) {
    D.ImageHandle = ImageHandle;
    D.DeviceHandle = DeviceHandle;
  });
}

VOID GcdMap::PresetAttributes(UINT64 Base, UINT64 Length, UINT64 Attributes) {
  if (Length == 0 || !RangeInMap(Base, Length)) return;
  Apply(Base, Length, [&](GcdDescriptor &D) { D.Attributes = Attributes; });
}

} // namespace platform
