#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/firmware.h"
#include "sim/gcd.h"
#include "tests/testing/gcd_span.h"

namespace {

using sim::GcdDescriptor;
using sim::HostGcdMap;

constexpr uint64_t Caps = 0x800000000000100DULL;
constexpr uint64_t RtUc = EFI_MEMORY_RUNTIME | EFI_MEMORY_UC;
int ImageA = 0, ImageB = 0;

using testing_env::Span;
using testing_env::Spans;

constexpr EFI_GCD_MEMORY_TYPE Mmio = EfiGcdMemoryTypeMemoryMappedIo;
constexpr EFI_GCD_MEMORY_TYPE None = EfiGcdMemoryTypeNonExistent;
constexpr uint64_t Limit = HostGcdMap::AddressLimit;

TEST(SimGcd, StartsAsOneNonExistentRange) {
  HostGcdMap Map;
  EXPECT_EQ(Spans(Map.Descriptors()), (std::vector<Span>{{0, Limit, None, 0, 0, nullptr}}));
}

TEST(SimGcd, AddSplitsNonExistentSpaceAndMergesEqualNeighbours) {
  HostGcdMap Map;
  ASSERT_EQ(Map.AddMemorySpace(Mmio, 0x2000, 0x1000, Caps), EFI_SUCCESS);
  EXPECT_EQ(Spans(Map.Descriptors()), (std::vector<Span>{{0, 0x2000, None, 0, 0, nullptr},
                                                         {0x2000, 0x3000, Mmio, Caps, 0, nullptr},
                                                         {0x3000, Limit, None, 0, 0, nullptr}}));
  ASSERT_EQ(Map.AddMemorySpace(Mmio, 0x3000, 0x2000, Caps), EFI_SUCCESS);
  ASSERT_EQ(Map.AddMemorySpace(Mmio, 0x1000, 0x1000, Caps | EFI_MEMORY_WC), EFI_SUCCESS);
  EXPECT_EQ(Spans(Map.Descriptors()),
            (std::vector<Span>{{0, 0x1000, None, 0, 0, nullptr},
                               {0x1000, 0x2000, Mmio, Caps | EFI_MEMORY_WC, 0, nullptr},
                               {0x2000, 0x5000, Mmio, Caps, 0, nullptr},
                               {0x5000, Limit, None, 0, 0, nullptr}}));
}

TEST(SimGcd, AddRefusesSpaceThatIsNotWhollyNonExistent) {
  HostGcdMap Map;
  ASSERT_EQ(Map.AddMemorySpace(Mmio, 0x2000, 0x2000, Caps), EFI_SUCCESS);
  std::vector<Span> Before = Spans(Map.Descriptors());
  struct Case {
    const char *Name;
    EFI_GCD_MEMORY_TYPE Type;
    uint64_t Base, Length;
    EFI_STATUS Status;
  } Cases[] = {
      {"same range", Mmio, 0x2000, 0x2000, EFI_ACCESS_DENIED},
      {"overlaps the start", Mmio, 0x1000, 0x2000, EFI_ACCESS_DENIED},
      {"overlaps the end", EfiGcdMemoryTypeSystemMemory, 0x3000, 0x2000, EFI_ACCESS_DENIED},
      {"length zero", Mmio, 0x8000, 0, EFI_INVALID_PARAMETER},
      {"type non-existent", None, 0x8000, 0x1000, EFI_INVALID_PARAMETER},
      {"beyond the map", Mmio, Limit - 0x1000, 0x2000, EFI_UNSUPPORTED},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Map.AddMemorySpace(C.Type, C.Base, C.Length, Caps), C.Status);
    EXPECT_EQ(Spans(Map.Descriptors()), Before);
  }
}

TEST(SimGcd, AllocateAddressTakesExactlyTheRange) {
  HostGcdMap Map;
  ASSERT_EQ(Map.AddMemorySpace(Mmio, 0x10000, 0x4000, Caps), EFI_SUCCESS);
  uint64_t Base = 0x11000;
  ASSERT_EQ(
      Map.AllocateMemorySpace(EfiGcdAllocateAddress, Mmio, 0, 0x1000, &Base, &ImageA, nullptr),
      EFI_SUCCESS);
  EXPECT_EQ(Base, 0x11000u);
  EXPECT_EQ(Spans(Map.Overlapping(0x10000, 0x4000)),
            (std::vector<Span>{{0x10000, 0x11000, Mmio, Caps, 0, nullptr},
                               {0x11000, 0x12000, Mmio, Caps, 0, &ImageA},
                               {0x12000, 0x14000, Mmio, Caps, 0, nullptr}}));
}

TEST(SimGcd, AllocateRefusesAllocatedOtherTypeAndBadArguments) {
  HostGcdMap Map;
  ASSERT_EQ(Map.AddMemorySpace(Mmio, 0x10000, 0x4000, Caps), EFI_SUCCESS);
  ASSERT_EQ(Map.AddMemorySpace(EfiGcdMemoryTypeReserved, 0x14000, 0x1000, Caps), EFI_SUCCESS);
  Map.PresetOwner(0x12000, 0x1000, &ImageB);
  std::vector<Span> Before = Spans(Map.Descriptors());
  struct Case {
    const char *Name;
    EFI_GCD_ALLOCATE_TYPE AllocateType;
    EFI_GCD_MEMORY_TYPE Type;
    UINTN Alignment;
    uint64_t Base, Length;
    EFI_HANDLE Image;
    EFI_STATUS Status;
  } Cases[] = {
      {"already allocated", EfiGcdAllocateAddress, Mmio, 0, 0x12000, 0x1000, &ImageA,
       EFI_NOT_FOUND},
      {"partly allocated", EfiGcdAllocateAddress, Mmio, 0, 0x11000, 0x2000, &ImageA, EFI_NOT_FOUND},
      {"other type", EfiGcdAllocateAddress, Mmio, 0, 0x14000, 0x1000, &ImageA, EFI_NOT_FOUND},
      {"partly non-existent", EfiGcdAllocateAddress, Mmio, 0, 0xF000, 0x2000, &ImageA,
       EFI_NOT_FOUND},
      {"misaligned", EfiGcdAllocateAddress, Mmio, 16, 0x11000, 0x1000, &ImageA, EFI_NOT_FOUND},
      {"null image", EfiGcdAllocateAddress, Mmio, 0, 0x10000, 0x1000, nullptr,
       EFI_INVALID_PARAMETER},
      {"length zero", EfiGcdAllocateAddress, Mmio, 0, 0x10000, 0, &ImageA, EFI_INVALID_PARAMETER},
      {"search type", sim::EfiGcdAllocateAnySearchBottomUp, Mmio, 0, 0x10000, 0x1000, &ImageA,
       EFI_UNSUPPORTED},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    uint64_t Base = C.Base;
    EXPECT_EQ(Map.AllocateMemorySpace(C.AllocateType, C.Type, C.Alignment, C.Length, &Base, C.Image,
                                      nullptr),
              C.Status);
    EXPECT_EQ(Spans(Map.Descriptors()), Before);
  }
  uint64_t Base = 0x10000;
  EXPECT_EQ(
      Map.AllocateMemorySpace(EfiGcdAllocateAddress, Mmio, 0, 0x1000, nullptr, &ImageA, nullptr),
      EFI_INVALID_PARAMETER);
  EXPECT_EQ(
      Map.AllocateMemorySpace(EfiGcdAllocateAddress, Mmio, 12, 0x1000, &Base, &ImageA, nullptr),
      EFI_SUCCESS);
}

TEST(SimGcd, SetAttributesSpansDescriptorsWithinTheirCapabilities) {
  HostGcdMap Map;
  ASSERT_EQ(Map.AddMemorySpace(Mmio, 0x10000, 0x2000, Caps), EFI_SUCCESS);
  ASSERT_EQ(Map.AddMemorySpace(Mmio, 0x12000, 0x1000, EFI_MEMORY_RUNTIME | EFI_MEMORY_UC),
            EFI_SUCCESS);
  uint64_t Base = 0x11000;
  ASSERT_EQ(
      Map.AllocateMemorySpace(EfiGcdAllocateAddress, Mmio, 0, 0x1000, &Base, &ImageA, nullptr),
      EFI_SUCCESS);
  ASSERT_EQ(Map.SetMemorySpaceAttributes(0x10000, 0x3000, RtUc), EFI_SUCCESS);
  EXPECT_EQ(Spans(Map.Overlapping(0x10000, 0x3000)),
            (std::vector<Span>{{0x10000, 0x11000, Mmio, Caps, RtUc, nullptr},
                               {0x11000, 0x12000, Mmio, Caps, RtUc, &ImageA},
                               {0x12000, 0x13000, Mmio, RtUc, RtUc, nullptr}}));
  std::vector<Span> Before = Spans(Map.Descriptors());
  struct Case {
    const char *Name;
    uint64_t Base, Length, Attributes;
    EFI_STATUS Status;
  } Cases[] = {
      {"beyond one descriptor's capabilities", 0x10000, 0x3000, EFI_MEMORY_WB, EFI_UNSUPPORTED},
      {"reaching non-existent space", 0x12000, 0x2000, EFI_MEMORY_UC, EFI_UNSUPPORTED},
      {"length zero", 0x10000, 0, EFI_MEMORY_UC, EFI_INVALID_PARAMETER},
      {"unaligned base", 0x10800, 0x1000, EFI_MEMORY_UC, EFI_INVALID_PARAMETER},
      {"unaligned length", 0x10000, 0x800, EFI_MEMORY_UC, EFI_INVALID_PARAMETER},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Map.SetMemorySpaceAttributes(C.Base, C.Length, C.Attributes), C.Status);
    EXPECT_EQ(Spans(Map.Descriptors()), Before);
  }
  // Zero attributes are within any capabilities, non-existent space included.
  EXPECT_EQ(Map.SetMemorySpaceAttributes(0x13000, 0x1000, 0), EFI_SUCCESS);
}

TEST(SimGcd, AttributeChangeThatEqualsNeighboursMergesThem) {
  HostGcdMap Map;
  ASSERT_EQ(Map.AddMemorySpace(Mmio, 0x10000, 0x3000, Caps), EFI_SUCCESS);
  ASSERT_EQ(Map.SetMemorySpaceAttributes(0x11000, 0x1000, EFI_MEMORY_UC), EFI_SUCCESS);
  EXPECT_EQ(Map.Overlapping(0x10000, 0x3000).size(), 3u);
  ASSERT_EQ(Map.SetMemorySpaceAttributes(0x11000, 0x1000, 0), EFI_SUCCESS);
  EXPECT_EQ(Spans(Map.Overlapping(0x10000, 0x3000)),
            (std::vector<Span>{{0x10000, 0x13000, Mmio, Caps, 0, nullptr}}));
}

TEST(SimGcd, DescriptorLookup) {
  HostGcdMap Map;
  ASSERT_EQ(Map.AddMemorySpace(Mmio, 0xFEDC2000, 0x5000, Caps), EFI_SUCCESS);
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR D;
  std::memset(&D, 0xCC, sizeof(D));
  ASSERT_EQ(Map.GetMemorySpaceDescriptor(0xFEDC4123, &D), EFI_SUCCESS);
  EXPECT_EQ(D.BaseAddress, 0xFEDC2000u);
  EXPECT_EQ(D.Length, 0x5000u);
  EXPECT_EQ(D.Capabilities, Caps);
  EXPECT_EQ(D.Attributes, 0u);
  EXPECT_EQ(D.GcdMemoryType, Mmio);
  EXPECT_EQ(D.ImageHandle, nullptr);
  EXPECT_EQ(D.DeviceHandle, nullptr);
  ASSERT_EQ(Map.GetMemorySpaceDescriptor(0xFEDC7000, &D), EFI_SUCCESS);
  EXPECT_EQ(D.BaseAddress, 0xFEDC7000u);
  EXPECT_EQ(D.GcdMemoryType, None);
  EXPECT_EQ(Map.GetMemorySpaceDescriptor(0x1000, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Map.GetMemorySpaceDescriptor(Limit, &D), EFI_NOT_FOUND);
}

TEST(SimGcd, FreeAndRemove) {
  HostGcdMap Map;
  ASSERT_EQ(Map.AddMemorySpace(Mmio, 0x10000, 0x2000, Caps), EFI_SUCCESS);
  EXPECT_EQ(Map.FreeMemorySpace(0x10000, 0x1000), EFI_NOT_FOUND);
  Map.PresetOwner(0x10000, 0x1000, &ImageA);
  EXPECT_EQ(Map.RemoveMemorySpace(0x10000, 0x2000), EFI_ACCESS_DENIED);
  EXPECT_EQ(Map.FreeMemorySpace(0x10000, 0x1000), EFI_SUCCESS);
  EXPECT_EQ(Map.RemoveMemorySpace(0xF000, 0x2000), EFI_NOT_FOUND);
  EXPECT_EQ(Map.RemoveMemorySpace(0x10000, 0x2000), EFI_SUCCESS);
  EXPECT_EQ(Spans(Map.Descriptors()), (std::vector<Span>{{0, Limit, None, 0, 0, nullptr}}));
}

TEST(SimGcd, PresetsOverwriteWhateverWasThere) {
  HostGcdMap Map;
  Map.PresetRange(0x10000, 0x2000, EfiGcdMemoryTypeSystemMemory, EFI_MEMORY_WB, EFI_MEMORY_WB);
  Map.PresetAttributes(0x11000, 0x1000, EFI_MEMORY_UC); // outside capabilities: no rule checked
  EXPECT_EQ(Spans(Map.Overlapping(0x10000, 0x2000)),
            (std::vector<Span>{{0x10000, 0x11000, EfiGcdMemoryTypeSystemMemory, EFI_MEMORY_WB,
                                EFI_MEMORY_WB, nullptr},
                               {0x11000, 0x12000, EfiGcdMemoryTypeSystemMemory, EFI_MEMORY_WB,
                                EFI_MEMORY_UC, nullptr}}));
  const GcdDescriptor *Found = Map.Find(0x11FFF);
  ASSERT_NE(Found, nullptr);
  EXPECT_EQ(Found->BaseAddress, 0x11000u);
  EXPECT_EQ(Map.Find(Limit), nullptr);
}

// Through the DXE services table found in the configuration table, as the
// driver finds it.
EFI_DXE_SERVICES *FindDxe(EFI_SYSTEM_TABLE *St, bool *Found) {
  *Found = false;
  for (UINTN Index = 0; Index < St->NumberOfTableEntries; Index++) {
    if (sim::SameGuid(St->ConfigurationTable[Index].VendorGuid, gEfiDxeServicesTableGuid)) {
      *Found = true;
      return static_cast<EFI_DXE_SERVICES *>(St->ConfigurationTable[Index].VendorTable);
    }
  }
  return nullptr;
}

TEST(SimGcd, DxeServicesThroughTheConfigurationTable) {
  sim::Firmware Fw;
  bool Found = false;
  EFI_DXE_SERVICES *Dxe = FindDxe(Fw.SystemTable(), &Found);
  ASSERT_TRUE(Found);
  ASSERT_EQ(Dxe, Fw.DxeServices());
  EXPECT_EQ(Dxe->AddMemorySpace(Mmio, 0xFEDC2000, 0x5000, Caps), EFI_SUCCESS);
  EXPECT_EQ(Dxe->AddMemorySpace(Mmio, 0xFEDC2000, 0x5000, Caps), EFI_ACCESS_DENIED);
  EFI_PHYSICAL_ADDRESS Base = 0xFEDC2000;
  EXPECT_EQ(Dxe->AllocateMemorySpace(EfiGcdAllocateAddress, Mmio, 0, 0x5000, &Base,
                                     Fw.Protocols().ImageHandle(), nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(Dxe->SetMemorySpaceAttributes(0xFEDC2000, 0x5000, RtUc), EFI_SUCCESS);
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR D;
  ASSERT_EQ(Dxe->GetMemorySpaceDescriptor(0xFEDC3000, &D), EFI_SUCCESS);
  EXPECT_EQ(D.ImageHandle, Fw.Protocols().ImageHandle());
  EXPECT_EQ(D.Attributes, RtUc);
  EXPECT_EQ(Fw.Gcd().Find(0xFEDC2000)->ImageHandle, Fw.Protocols().ImageHandle());
  EXPECT_EQ(Fw.CallLog().CallSequence(),
            (std::vector<std::string>{"AddMemorySpace", "AddMemorySpace", "AllocateMemorySpace",
                                      "SetMemorySpaceAttributes", "GetMemorySpaceDescriptor"}));
  EXPECT_EQ(Fw.CallLog().CallsOf("AddMemorySpace")[1].Status, EFI_ACCESS_DENIED);
  EXPECT_EQ(Fw.CallLog().CallsOf("AllocateMemorySpace")[0].Arg(4), 0xFEDC2000u);
}

TEST(SimGcd, DxeServicesEntryCanBeAbsentOrNull) {
  sim::Firmware Absent(sim::FirmwareOptions{sim::DxeServicesEntry::Absent});
  bool Found = true;
  FindDxe(Absent.SystemTable(), &Found);
  EXPECT_FALSE(Found);
  sim::Firmware Null(sim::FirmwareOptions{sim::DxeServicesEntry::NullPointer});
  EXPECT_EQ(FindDxe(Null.SystemTable(), &Found), nullptr);
  EXPECT_TRUE(Found);
  Null.SetDxeServicesEntry(sim::DxeServicesEntry::Present);
  EXPECT_EQ(FindDxe(Null.SystemTable(), &Found), Null.DxeServices());
}

} // namespace
