#include "sim/gcd.h"

namespace sim {

bool GcdDescriptor::SameProperties(const GcdDescriptor &Other) const {
  return GcdMemoryType == Other.GcdMemoryType && Capabilities == Other.Capabilities &&
         Attributes == Other.Attributes && ImageHandle == Other.ImageHandle &&
         DeviceHandle == Other.DeviceHandle;
}

GcdMap::GcdMap() {
  GcdDescriptor Whole;
  Whole.BaseAddress = 0;
  Whole.Length = AddressLimit;
  Map_[0] = Whole;
}

bool GcdMap::RangeInMap(uint64_t Base, uint64_t Length) {
  return Base < AddressLimit && Length <= AddressLimit - Base;
}

void GcdMap::SplitAt(uint64_t Address) {
  if (Address >= AddressLimit) return;
  auto It = Map_.upper_bound(Address);
  --It; // the descriptor holding Address: the map always starts at 0
  if (It->first == Address) return;
  GcdDescriptor Tail = It->second;
  Tail.BaseAddress = Address;
  Tail.Length = It->second.End() - Address;
  It->second.Length = Address - It->second.BaseAddress;
  Map_[Address] = Tail;
}

GcdMap::Map::iterator GcdMap::Isolate(uint64_t Base, uint64_t Length) {
  SplitAt(Base);
  SplitAt(Base + Length);
  return Map_.find(Base);
}

template <typename Check> bool GcdMap::Every(uint64_t Base, uint64_t Length, Check Test) const {
  uint64_t End = Base + Length;
  auto It = Map_.upper_bound(Base);
  --It;
  for (; It != Map_.end() && It->first < End; ++It) {
    if (!Test(It->second)) return false;
  }
  return true;
}

template <typename Change> void GcdMap::Apply(uint64_t Base, uint64_t Length, Change Edit) {
  uint64_t End = Base + Length;
  for (auto It = Isolate(Base, Length); It != Map_.end() && It->first < End; ++It) {
    Edit(It->second);
  }
  Merge();
}

void GcdMap::Merge() {
  auto It = Map_.begin();
  while (It != Map_.end()) {
    auto Next = std::next(It);
    if (Next == Map_.end()) break;
    if (It->second.SameProperties(Next->second)) {
      It->second.Length += Next->second.Length;
      Map_.erase(Next);
    } else {
      It = Next;
    }
  }
}

static bool ValidType(EFI_GCD_MEMORY_TYPE Type) {
  return Type != EfiGcdMemoryTypeNonExistent && Type < EfiGcdMemoryTypeMaximum;
}

EFI_STATUS GcdMap::AddMemorySpace(EFI_GCD_MEMORY_TYPE Type, uint64_t Base, uint64_t Length,
                                  uint64_t Capabilities) {
  if (Length == 0 || !ValidType(Type)) return EFI_INVALID_PARAMETER;
  if (!RangeInMap(Base, Length)) return EFI_UNSUPPORTED;
  bool Free = Every(Base, Length, [](const GcdDescriptor &D) {
    return D.GcdMemoryType == EfiGcdMemoryTypeNonExistent;
  });
  if (!Free) return EFI_ACCESS_DENIED;
  Apply(Base, Length, [&](GcdDescriptor &D) {
    D.GcdMemoryType = Type;
    D.Capabilities = Capabilities;
    D.Attributes = 0;
  });
  return EFI_SUCCESS;
}

EFI_STATUS GcdMap::AllocateMemorySpace(EFI_GCD_ALLOCATE_TYPE AllocateType, EFI_GCD_MEMORY_TYPE Type,
                                       UINTN Alignment, uint64_t Length, uint64_t *Base,
                                       EFI_HANDLE ImageHandle, EFI_HANDLE DeviceHandle) {
  if (Base == nullptr || ImageHandle == nullptr || Length == 0) return EFI_INVALID_PARAMETER;
  if (AllocateType >= EfiGcdMaxAllocateType || !ValidType(Type)) return EFI_INVALID_PARAMETER;
  if (Alignment >= 64) return EFI_INVALID_PARAMETER;
  if (AllocateType != EfiGcdAllocateAddress) return EFI_UNSUPPORTED;
  uint64_t Address = *Base;
  uint64_t AlignMask = (1ULL << Alignment) - 1;
  if ((Address & AlignMask) != 0 || !RangeInMap(Address, Length)) return EFI_NOT_FOUND;
  bool Available = Every(Address, Length, [&](const GcdDescriptor &D) {
    return D.GcdMemoryType == Type && D.ImageHandle == nullptr;
  });
  if (!Available) return EFI_NOT_FOUND;
  Apply(Address, Length, [&](GcdDescriptor &D) {
    D.ImageHandle = ImageHandle;
    D.DeviceHandle = DeviceHandle;
  });
  return EFI_SUCCESS;
}

EFI_STATUS GcdMap::FreeMemorySpace(uint64_t Base, uint64_t Length) {
  if (Length == 0) return EFI_INVALID_PARAMETER;
  if (!RangeInMap(Base, Length)) return EFI_UNSUPPORTED;
  bool Allocated =
      Every(Base, Length, [](const GcdDescriptor &D) { return D.ImageHandle != nullptr; });
  if (!Allocated) return EFI_NOT_FOUND;
  Apply(Base, Length, [](GcdDescriptor &D) {
    D.ImageHandle = nullptr;
    D.DeviceHandle = nullptr;
  });
  return EFI_SUCCESS;
}

EFI_STATUS GcdMap::RemoveMemorySpace(uint64_t Base, uint64_t Length) {
  if (Length == 0) return EFI_INVALID_PARAMETER;
  if (!RangeInMap(Base, Length)) return EFI_UNSUPPORTED;
  bool Present = Every(Base, Length, [](const GcdDescriptor &D) {
    return D.GcdMemoryType != EfiGcdMemoryTypeNonExistent;
  });
  if (!Present) return EFI_NOT_FOUND;
  bool Unowned =
      Every(Base, Length, [](const GcdDescriptor &D) { return D.ImageHandle == nullptr; });
  if (!Unowned) return EFI_ACCESS_DENIED;
  Apply(Base, Length, [](GcdDescriptor &D) {
    D.GcdMemoryType = EfiGcdMemoryTypeNonExistent;
    D.Capabilities = 0;
    D.Attributes = 0;
  });
  return EFI_SUCCESS;
}

EFI_STATUS GcdMap::GetMemorySpaceDescriptor(uint64_t Address,
                                            EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor) const {
  if (Descriptor == nullptr) return EFI_INVALID_PARAMETER;
  const GcdDescriptor *Found = Find(Address);
  if (Found == nullptr) return EFI_NOT_FOUND;
  Descriptor->BaseAddress = Found->BaseAddress;
  Descriptor->Length = Found->Length;
  Descriptor->Capabilities = Found->Capabilities;
  Descriptor->Attributes = Found->Attributes;
  Descriptor->GcdMemoryType = Found->GcdMemoryType;
  Descriptor->ImageHandle = Found->ImageHandle;
  Descriptor->DeviceHandle = Found->DeviceHandle;
  return EFI_SUCCESS;
}

EFI_STATUS GcdMap::SetMemorySpaceAttributes(uint64_t Base, uint64_t Length, uint64_t Attributes,
                                            bool CacheControl) {
  if (Length == 0 || (Base & PageMask) != 0 || (Length & PageMask) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (!RangeInMap(Base, Length)) return EFI_UNSUPPORTED;
  bool Capable = Every(Base, Length,
                       [&](const GcdDescriptor &D) { return (Attributes & ~D.Capabilities) == 0; });
  if (!Capable) return EFI_UNSUPPORTED;
  if (!CacheControl && (Attributes & GcdCacheAttributes) != 0) return EFI_NOT_AVAILABLE_YET;
  Apply(Base, Length, [&](GcdDescriptor &D) { D.Attributes = Attributes; });
  return EFI_SUCCESS;
}

void GcdMap::PresetRange(uint64_t Base, uint64_t Length, EFI_GCD_MEMORY_TYPE Type,
                         uint64_t Capabilities, uint64_t Attributes) {
  if (Length == 0 || !RangeInMap(Base, Length)) return;
  Apply(Base, Length, [&](GcdDescriptor &D) {
    D.GcdMemoryType = Type;
    D.Capabilities = Capabilities;
    D.Attributes = Attributes;
  });
}

void GcdMap::PresetOwner(uint64_t Base, uint64_t Length, EFI_HANDLE ImageHandle,
                         EFI_HANDLE DeviceHandle) {
  if (Length == 0 || !RangeInMap(Base, Length)) return;
  Apply(Base, Length, [&](GcdDescriptor &D) {
    D.ImageHandle = ImageHandle;
    D.DeviceHandle = DeviceHandle;
  });
}

void GcdMap::PresetAttributes(uint64_t Base, uint64_t Length, uint64_t Attributes) {
  if (Length == 0 || !RangeInMap(Base, Length)) return;
  Apply(Base, Length, [&](GcdDescriptor &D) { D.Attributes = Attributes; });
}

std::vector<GcdDescriptor> GcdMap::Descriptors() const {
  std::vector<GcdDescriptor> All;
  for (auto &Entry : Map_)
    All.push_back(Entry.second);
  return All;
}

std::vector<GcdDescriptor> GcdMap::Overlapping(uint64_t Base, uint64_t Length) const {
  std::vector<GcdDescriptor> Found;
  if (Length == 0 || Base >= AddressLimit) return Found;
  uint64_t End = Length > AddressLimit - Base ? AddressLimit : Base + Length;
  auto It = Map_.upper_bound(Base);
  --It;
  for (; It != Map_.end() && It->first < End; ++It)
    Found.push_back(It->second);
  return Found;
}

const GcdDescriptor *GcdMap::Find(uint64_t Address) const {
  if (Address >= AddressLimit) return nullptr;
  auto It = Map_.upper_bound(Address);
  --It;
  return &It->second;
}

} // namespace sim
