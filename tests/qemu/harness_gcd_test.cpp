// The harness's GCD map must answer the driver exactly as the simulator's
// does: same statuses, same descriptors after every change.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "qemu/harness/gcd_map.h"
#include "qemu/harness/gcd_presets.h"
#include "sim/gcd.h"
#include "tests/testing/gcd_span.h"

namespace {

using testing_env::Span;

// The usual capabilities in these cases. They have to include RtUc, or setting those attributes
// would be refused, and they are also what the preset cases expect on each window.
constexpr uint64_t Caps = 0x800000000000100DULL;
constexpr uint64_t RtUc = EFI_MEMORY_RUNTIME | EFI_MEMORY_UC;
constexpr EFI_GCD_MEMORY_TYPE Mmio = EfiGcdMemoryTypeMemoryMappedIo;
constexpr EFI_GCD_MEMORY_TYPE Reserved = EfiGcdMemoryTypeReserved;
constexpr EFI_GCD_MEMORY_TYPE None = EfiGcdMemoryTypeNonExistent;
constexpr uint64_t Limit = harness::GcdMap::AddressLimit;
// Only the addresses are used: two distinct, non-null image handles.
int ImageA = 0, ImageB = 0;
EFI_HANDLE const A = &ImageA;
EFI_HANDLE const B = &ImageB;

// Puts the harness's entries in the form the simulator's descriptors are compared in, with an
// exclusive end instead of a length.
std::vector<Span> Spans(const harness::GcdMap &Map) {
  std::vector<Span> Out;
  for (UINTN Index = 0; Index < Map.Count(); Index++) {
    const harness::GcdEntry &D = Map.At(Index);
    Out.push_back(
        {D.BaseAddress, D.End(), D.GcdMemoryType, D.Capabilities, D.Attributes, D.ImageHandle});
  }
  return Out;
}

// The order is used twice: Describe indexes its names by it, and the random test casts 0 to 5 to
// it. A new kind needs a name there and a wider range in the draw.
enum class Kind { Add, Allocate, Free, Remove, SetAttributes, Get };

// One call on a GCD map. Cases name only the leading fields and take the rest from the defaults,
// so the order of the members is part of how the tables read; a new member belongs at the end.
struct Op {
  Kind What;
  uint64_t Base, Length;
  uint64_t Value = 0; // capabilities, attributes
  EFI_GCD_MEMORY_TYPE Type = Mmio;
  EFI_HANDLE Image = A;
  EFI_GCD_ALLOCATE_TYPE AllocateType = EfiGcdAllocateAddress;
  UINTN Alignment = 0;
};

std::string Describe(const Op &O) {
  static const char *const Names[] = {"Add", "Allocate", "Free", "Remove", "SetAttributes", "Get"};
  char Text[160];
  std::snprintf(Text, sizeof(Text), "%s base 0x%llx length 0x%llx value 0x%llx type %u",
                Names[static_cast<int>(O.What)], static_cast<unsigned long long>(O.Base),
                static_cast<unsigned long long>(O.Length), static_cast<unsigned long long>(O.Value),
                O.Type);
  return Text;
}

// Runs one operation on both maps and holds them to the same answer; gives
// the harness's status.
NODISCARD EFI_STATUS RunBoth(const Op &O, sim::GcdMap &Sim, harness::GcdMap &Harness) {
  SCOPED_TRACE(Describe(O));
  EFI_STATUS Expected = 0, Got = 0;
  switch (O.What) {
  case Kind::Add:
    Expected = Sim.AddMemorySpace(O.Type, O.Base, O.Length, O.Value);
    Got = Harness.AddMemorySpace(O.Type, O.Base, O.Length, O.Value);
    break;
  case Kind::Allocate: {
    // The base is both input and output, so each map gets its own copy; otherwise the second call
    // would start from the first one's answer.
    uint64_t SimBase = O.Base, HarnessBase = O.Base;
    Expected = Sim.AllocateMemorySpace(O.AllocateType, O.Type, O.Alignment, O.Length, &SimBase,
                                       O.Image, nullptr);
    Got = Harness.AllocateMemorySpace(O.AllocateType, O.Type, O.Alignment, O.Length, &HarnessBase,
                                      O.Image, nullptr);
    EXPECT_EQ(HarnessBase, SimBase);
    break;
  }
  case Kind::Free:
    Expected = Sim.FreeMemorySpace(O.Base, O.Length);
    Got = Harness.FreeMemorySpace(O.Base, O.Length);
    break;
  case Kind::Remove:
    Expected = Sim.RemoveMemorySpace(O.Base, O.Length);
    Got = Harness.RemoveMemorySpace(O.Base, O.Length);
    break;
  case Kind::SetAttributes:
    Expected = Sim.SetMemorySpaceAttributes(O.Base, O.Length, O.Value);
    Got = Harness.SetMemorySpaceAttributes(O.Base, O.Length, O.Value);
    break;
  case Kind::Get: {
    // Zeroed, so that after a refused Get the fields agree when neither map wrote them, and a
    // descriptor filled by only one of them shows.
    EFI_GCD_MEMORY_SPACE_DESCRIPTOR SimD = {}, HarnessD = {};
    Expected = Sim.GetMemorySpaceDescriptor(O.Base, &SimD);
    Got = Harness.GetMemorySpaceDescriptor(O.Base, &HarnessD);
    EXPECT_EQ(HarnessD.BaseAddress, SimD.BaseAddress);
    EXPECT_EQ(HarnessD.Length, SimD.Length);
    EXPECT_EQ(HarnessD.Capabilities, SimD.Capabilities);
    EXPECT_EQ(HarnessD.Attributes, SimD.Attributes);
    EXPECT_EQ(HarnessD.GcdMemoryType, SimD.GcdMemoryType);
    EXPECT_EQ(HarnessD.ImageHandle, SimD.ImageHandle);
    break;
  }
  }
  // Checked after refused operations too: a map that reports an error but has already split or
  // changed a range differs from the other at once. Comparing all spans also finds changes outside
  // the range the operation named.
  EXPECT_EQ(Got, Expected);
  EXPECT_EQ(Spans(Harness), testing_env::Spans(Sim.Descriptors()));
  EXPECT_FALSE(Harness.Overflowed());
  EXPECT_TRUE(Harness.Consistent());
  return Got;
}

// Operations run in order on one pair of maps. The status of the earlier ones is only compared
// between the maps; LastStatus alone is fixed, so a wrong answer that both maps share is still
// noticed at the end.
struct Sequence {
  const char *Name;
  std::vector<Op> Ops;
  EFI_STATUS LastStatus; // what the last operation must give on both
};

// In the first sequence the adds at 0x2000 and 0x3000 share their capabilities and become one
// range 0x2000 to 0x5000, while the one at 0x1000 differs in EFI_MEMORY_WC and stays apart.
// Alignment counts bits: 13 means multiples of 0x2000, which 0x11000 is not. Ends are exclusive:
// from Limit - 0x1000 a length of 0x1000 just fits and 0x2000 does not. Non-existent space has no
// capabilities, so it takes attributes 0 but not EFI_MEMORY_UC.
const Sequence Sequences[] = {
    {"add splits non-existent space, neighbours of one kind merge",
     {{Kind::Add, 0x2000, 0x1000, Caps},
      {Kind::Add, 0x3000, 0x2000, Caps},
      {Kind::Add, 0x1000, 0x1000, Caps | EFI_MEMORY_WC}},
     EFI_SUCCESS},
    {"add over space already added",
     {{Kind::Add, 0x2000, 0x2000, Caps}, {Kind::Add, 0x3000, 0x2000, Caps}},
     EFI_ACCESS_DENIED},
    {"add of length 0", {{Kind::Add, 0x2000, 0, Caps}}, EFI_INVALID_PARAMETER},
    {"add of the non-existent type",
     {{Kind::Add, 0x2000, 0x1000, Caps, None}},
     EFI_INVALID_PARAMETER},
    {"add of an undefined type", {{Kind::Add, 0x2000, 0x1000, Caps, 7}}, EFI_INVALID_PARAMETER},
    {"add past the end of the map", {{Kind::Add, Limit - 0x1000, 0x2000, Caps}}, EFI_UNSUPPORTED},
    {"add up to the end of the map", {{Kind::Add, Limit - 0x1000, 0x1000, Caps}}, EFI_SUCCESS},
    {"allocate part of a range splits it and owns the middle",
     {{Kind::Add, 0x10000, 0x8000, Caps}, {Kind::Allocate, 0x12000, 0x1000}},
     EFI_SUCCESS},
    {"allocate twice",
     {{Kind::Add, 0x10000, 0x8000, Caps},
      {Kind::Allocate, 0x12000, 0x1000},
      {Kind::Allocate, 0x12000, 0x1000, 0, Mmio, B}},
     EFI_NOT_FOUND},
    {"allocate of another type than the map holds",
     {{Kind::Add, 0x10000, 0x8000, Caps}, {Kind::Allocate, 0x12000, 0x1000, 0, Reserved}},
     EFI_NOT_FOUND},
    {"allocate across two types",
     {{Kind::Add, 0x10000, 0x1000, Caps},
      {Kind::Add, 0x11000, 0x1000, Caps, Reserved},
      {Kind::Allocate, 0x10000, 0x2000}},
     EFI_NOT_FOUND},
    {"allocate with no image",
     {{Kind::Add, 0x10000, 0x1000, Caps}, {Kind::Allocate, 0x10000, 0x1000, 0, Mmio, nullptr}},
     EFI_INVALID_PARAMETER},
    {"allocate by a search type",
     {{Kind::Add, 0x10000, 0x1000, Caps}, {Kind::Allocate, 0x10000, 0x1000, 0, Mmio, A, 0}},
     EFI_UNSUPPORTED},
    {"allocate by an undefined allocate type",
     {{Kind::Add, 0x10000, 0x1000, Caps}, {Kind::Allocate, 0x10000, 0x1000, 0, Mmio, A, 5}},
     EFI_INVALID_PARAMETER},
    {"allocate at a misaligned address",
     {{Kind::Add, 0x10000, 0x4000, Caps}, {Kind::Allocate, 0x11000, 0x1000, 0, Mmio, A, 2, 13}},
     EFI_NOT_FOUND},
    {"allocate with alignment of 64 bits",
     {{Kind::Add, 0x10000, 0x4000, Caps}, {Kind::Allocate, 0x10000, 0x1000, 0, Mmio, A, 2, 64}},
     EFI_INVALID_PARAMETER},
    {"free what was allocated merges the range again",
     {{Kind::Add, 0x10000, 0x8000, Caps},
      {Kind::Allocate, 0x12000, 0x1000},
      {Kind::Free, 0x12000, 0x1000}},
     EFI_SUCCESS},
    {"free of space nobody owns",
     {{Kind::Add, 0x10000, 0x8000, Caps}, {Kind::Free, 0x12000, 0x1000}},
     EFI_NOT_FOUND},
    {"remove of owned space",
     {{Kind::Add, 0x10000, 0x8000, Caps},
      {Kind::Allocate, 0x12000, 0x1000},
      {Kind::Remove, 0x10000, 0x8000}},
     EFI_ACCESS_DENIED},
    {"remove of non-existent space", {{Kind::Remove, 0x10000, 0x1000}}, EFI_NOT_FOUND},
    {"remove part of a range",
     {{Kind::Add, 0x10000, 0x8000, Caps}, {Kind::Remove, 0x11000, 0x2000}},
     EFI_SUCCESS},
    {"attributes within the capabilities, across pieces owned and not",
     {{Kind::Add, 0x10000, 0x8000, Caps},
      {Kind::Allocate, 0x12000, 0x1000},
      {Kind::SetAttributes, 0x11000, 0x3000, RtUc}},
     EFI_SUCCESS},
    {"attributes beyond the capabilities of one piece",
     {{Kind::Add, 0x10000, 0x1000, Caps},
      {Kind::Add, 0x11000, 0x1000, EFI_MEMORY_WB},
      {Kind::SetAttributes, 0x10000, 0x2000, EFI_MEMORY_UC}},
     EFI_UNSUPPORTED},
    {"attributes on non-existent space",
     {{Kind::SetAttributes, 0x10000, 0x1000, EFI_MEMORY_UC}},
     EFI_UNSUPPORTED},
    {"attributes 0 on non-existent space",
     {{Kind::SetAttributes, 0x10000, 0x1000, 0}},
     EFI_SUCCESS},
    {"attributes at an unaligned base",
     {{Kind::Add, 0x10000, 0x2000, Caps}, {Kind::SetAttributes, 0x10800, 0x1000, EFI_MEMORY_UC}},
     EFI_INVALID_PARAMETER},
    {"attributes of an unaligned length",
     {{Kind::Add, 0x10000, 0x2000, Caps}, {Kind::SetAttributes, 0x10000, 0x800, EFI_MEMORY_UC}},
     EFI_INVALID_PARAMETER},
    {"attributes past the end of the map",
     {{Kind::SetAttributes, Limit - 0x1000, 0x2000, 0}},
     EFI_UNSUPPORTED},
    {"descriptor of a piece after a split",
     {{Kind::Add, 0x10000, 0x8000, Caps},
      {Kind::Allocate, 0x12000, 0x1000},
      {Kind::Get, 0x12800, 0}},
     EFI_SUCCESS},
    {"descriptor beyond the map", {{Kind::Get, Limit, 0}}, EFI_NOT_FOUND},
};

TEST(HarnessGcd, EverySequenceAnswersAsTheSimulator) {
  for (const Sequence &S : Sequences) {
    SCOPED_TRACE(S.Name);
    sim::GcdMap Sim;
    harness::GcdMap Harness;
    // The harness map gets a Reset before its first use; the simulator's is used as constructed.
    Harness.Reset();
    EFI_STATUS Last = EFI_SUCCESS;
    for (const Op &O : S.Ops)
      Last = RunBoth(O, Sim, Harness);
    EXPECT_EQ(Last, S.LastStatus);
  }
}

TEST(HarnessGcd, NullArgumentsAreRefusedAsTheSimulatorRefusesThem) {
  sim::GcdMap Sim;
  harness::GcdMap Harness;
  Harness.Reset();
  ASSERT_EQ(Harness.AddMemorySpace(Mmio, 0x10000, 0x1000, Caps), EFI_SUCCESS);
  ASSERT_EQ(Sim.AddMemorySpace(Mmio, 0x10000, 0x1000, Caps), EFI_SUCCESS);
  EXPECT_EQ(
      Harness.AllocateMemorySpace(EfiGcdAllocateAddress, Mmio, 0, 0x1000, nullptr, A, nullptr),
      Sim.AllocateMemorySpace(EfiGcdAllocateAddress, Mmio, 0, 0x1000, nullptr, A, nullptr));
  EXPECT_EQ(Harness.GetMemorySpaceDescriptor(0x10000, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Sim.GetMemorySpaceDescriptor(0x10000, nullptr), EFI_INVALID_PARAMETER);
}

// Random operations over a few pages, where every change meets the pieces
// earlier ones left: splits and merges in every combination.
TEST(HarnessGcd, RandomOperationsKeepBothMapsEqual) {
  // A fixed seed gives the same walk on each run, so a failing step number can be reproduced.
  std::mt19937_64 Random(20261225);
  const uint64_t Base = 0xFEDC0000;
  const uint64_t CapsChoices[] = {Caps, Caps | EFI_MEMORY_WC, EFI_MEMORY_UC, 0};
  const uint64_t AttributeChoices[] = {RtUc, EFI_MEMORY_UC, 0, EFI_MEMORY_WB, EFI_MEMORY_WC};
  const EFI_GCD_MEMORY_TYPE Types[] = {Mmio, Reserved, EfiGcdMemoryTypeSystemMemory};
  const EFI_HANDLE Images[] = {A, B};
  sim::GcdMap Sim;
  harness::GcdMap Harness;
  Harness.Reset();
  for (int Step = 0; Step < 4000; Step++) {
    // Pages 0 to 23 as the start and 1 to 6 pages of length keep the walk inside 29 pages, up to
    // 0xFEDDD000, so that operations keep meeting. The braces evaluate the draws from left to
    // right; as function arguments their order, and with it the walk, could vary between
    // compilers.
    Op O{static_cast<Kind>(Random() % 6), Base + (Random() % 24) * 0x1000,
         (1 + Random() % 6) * 0x1000};
    // Only Add takes Value as capabilities. SetAttributes takes it as attributes, and the other
    // kinds ignore it but still use up a draw, which keeps the number of draws per step the same.
    O.Value = O.What == Kind::Add ? CapsChoices[Random() % 4] : AttributeChoices[Random() % 5];
    O.Type = Types[Random() % 3];
    O.Image = Images[Random() % 2];
    // A refused step is as good a step as any: RunBoth holds both maps to it.
    (VOID) RunBoth(O, Sim, Harness);
    // Stops at the first difference: once the maps have parted, later steps would fail as a result
    // of it and bury the cause.
    if (HasFailure()) {
      ADD_FAILURE() << "first difference at step " << Step;
      return;
    }
  }
  // Guards against a walk in which nearly everything was refused, where equal maps would prove
  // little.
  EXPECT_GT(Harness.Count(), 3u); // the walk left the map in pieces
}

// A map with no room for a split refuses the change whole and says so.
TEST(HarnessGcd, RunningOutOfDescriptorsIsReportedNotHidden) {
  harness::GcdMap Harness;
  Harness.Reset();
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN Added = 0;
  // Each page is followed by a page-sized gap, so no two adds merge. An add inside non-existent
  // space turns one entry into three: from the single entry after Reset, n adds need 1 + 2n
  // entries. Room therefore runs out at about half of Capacity, before the loop's own bound ends
  // it.
  for (; Added < harness::GcdMap::Capacity; Added++) {
    Status = Harness.AddMemorySpace(Mmio, 0x100000 + Added * 0x2000, 0x1000, Caps);
    if (Status != EFI_SUCCESS) break;
  }
  EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(Harness.Overflowed());
  EXPECT_LE(Harness.Count(), harness::GcdMap::Capacity);
  EXPECT_TRUE(Harness.Consistent());
  // What was added before still reads back.
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR D;
  // The first page added, read back with its own length, shows that the refused add did not
  // disturb it.
  ASSERT_EQ(Harness.GetMemorySpaceDescriptor(0x100000, &D), EFI_SUCCESS);
  EXPECT_EQ(D.GcdMemoryType, Mmio);
  EXPECT_EQ(D.Length, 0x1000u);
}

// Set changes a default scenario, and Expected lists the map it must lead to from 0 up to Limit,
// gaps included.
struct PresetCase {
  const char *Name;
  void (*Set)(harness::Scenario &);
  std::vector<Span> Expected; // inside 0xFEDC0000..0xFEDE0000
};

int OtherImage = 0;

const PresetCase PresetCases[] = {
    {"none", [](harness::Scenario &) {}, {{0, Limit, None, 0, 0, nullptr}}},
    {"a window already in the map as another type",
     [](harness::Scenario &S) {
       // The count is both the index of the new entry and what makes it visible, so it is raised
       // in the same step. A preset gives only the base; the end at 0xFEDC7000 comes from the
       // window itself.
       S.GcdTypes[S.GcdTypeCount++] = {0xFEDC2000, EfiGcdMemoryTypeReserved};
     },
     {{0, 0xFEDC2000, None, 0, 0, nullptr},
      {0xFEDC2000, 0xFEDC7000, Reserved, Caps, 0, nullptr},
      {0xFEDC7000, Limit, None, 0, 0, nullptr}}},
    {"a window owned by another image",
     [](harness::Scenario &S) { S.GcdOwned[S.GcdOwnedCount++] = 0xFEDC7000; },
     {{0, 0xFEDC7000, None, 0, 0, nullptr},
      {0xFEDC7000, 0xFEDC8000, Mmio, Caps, 0, &OtherImage},
      {0xFEDC8000, Limit, None, 0, 0, nullptr}}},
    {"owned after a type preset keeps the type",
     [](harness::Scenario &S) {
       // Both presets name one window. The ownership is laid over the type, so the range stays
       // system memory and gains an owner instead of falling back to memory-mapped I/O.
       S.GcdTypes[S.GcdTypeCount++] = {0xFEDD4000, EfiGcdMemoryTypeSystemMemory};
       S.GcdOwned[S.GcdOwnedCount++] = 0xFEDD4000;
     },
     {{0, 0xFEDD4000, None, 0, 0, nullptr},
      {0xFEDD4000, 0xFEDD5000, EfiGcdMemoryTypeSystemMemory, Caps, 0, &OtherImage},
      {0xFEDD5000, Limit, None, 0, 0, nullptr}}},
    {"the hole without UC",
     [](harness::Scenario &S) { S.GcdHoleWithoutUc = TRUE; },
     {{0, 0xFEDD0000, None, 0, 0, nullptr},
      {0xFEDD0000, 0xFEDD4000, Mmio, Caps, 0, nullptr},
      {0xFEDD4000, Limit, None, 0, 0, nullptr}}},
};

TEST(HarnessGcd, PresetsLeaveTheMapAsDxesimLeavesIt) {
  for (const PresetCase &Case : PresetCases) {
    SCOPED_TRACE(Case.Name);
    harness::Scenario Setup;
    harness::DefaultScenario(&Setup);
    Case.Set(Setup);
    harness::GcdMap Map;
    Map.Reset();
    harness::ApplyGcdPresets(Map, Setup, &OtherImage);
    EXPECT_EQ(Spans(Map), Case.Expected);
    EXPECT_TRUE(Map.Consistent());
  }
}

} // namespace
