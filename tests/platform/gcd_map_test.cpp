// The platform's GCD map held to the PI rules: the status of every change, a
// failed change that leaves the map as it was, and after a random walk of
// changes the same pages as a page-by-page model of the rules gives.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/gcd_map.h"
#include "platform/gcd_presets.h"
#include "tests/testing/gcd_span.h"

namespace {

using testing_env::Span;

// EFI_MEMORY_WC is not among these bits. Caps | EFI_MEMORY_WC is therefore a different set, and a
// range added with it cannot merge with a neighbour that has plain Caps. RtUc lies within Caps and
// can be set on such a range.
constexpr uint64_t Caps = 0x800000000000100DULL;
constexpr uint64_t RtUc = EFI_MEMORY_RUNTIME | EFI_MEMORY_UC;
constexpr EFI_GCD_MEMORY_TYPE Mmio = EfiGcdMemoryTypeMemoryMappedIo;
constexpr EFI_GCD_MEMORY_TYPE Reserved = EfiGcdMemoryTypeReserved;
constexpr EFI_GCD_MEMORY_TYPE None = EfiGcdMemoryTypeNonExistent;
constexpr uint64_t Limit = platform::GcdMap::AddressLimit;
// Only the addresses of these two matter, as distinct handles that are not null. Their values are
// never read.
int ImageA = 0, ImageB = 0;
EFI_HANDLE const A = &ImageA;
EFI_HANDLE const B = &ImageB;

using platform::GcdMap;
using testing_env::Spans;

enum class Kind { Add, Allocate, Free, Remove, SetAttributes, Get };

// The tables fill this struct by position, so a new or moved field shifts every row. In {Allocate,
// 0x11000, 0x1000, 0, Mmio, A, 2, 13} the 2 is the allocate type and the 13 the alignment.
struct Op {
  Kind What;
  uint64_t Base, Length;
  // Read by Add and SetAttributes only. Allocate rows write 0 here just to reach the fields after
  // it.
  uint64_t Value = 0; // capabilities, attributes
  EFI_GCD_MEMORY_TYPE Type = Mmio;
  EFI_HANDLE Image = A;
  EFI_GCD_ALLOCATE_TYPE AllocateType = EfiGcdAllocateAddress;
  // The number of low address bits that must be zero, not a byte count: 13 asks for a multiple of
  // 0x2000, which 0x11000 is not. 64 is refused as a bad argument.
  UINTN Alignment = 0;
};

std::string Describe(const Op &O) {
  // Indexed by the value of Kind, so the order must follow the enum.
  static const char *const Names[] = {"Add", "Allocate", "Free", "Remove", "SetAttributes", "Get"};
  char Text[160];
  std::snprintf(Text, sizeof(Text), "%s base 0x%llx length 0x%llx value 0x%llx type %u",
                Names[static_cast<int>(O.What)], static_cast<unsigned long long>(O.Base),
                static_cast<unsigned long long>(O.Length), static_cast<unsigned long long>(O.Value),
                O.Type);
  return Text;
}

// Runs one operation; a failed one must leave the map as it was, and the map
// must keep its own rules either way.
NODISCARD EFI_STATUS Apply(const Op &O, GcdMap &Map,
                           EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Got = nullptr) {
  SCOPED_TRACE(Describe(O));
  // Taken before the change, so that a failed operation can be compared span by span with what was
  // there.
  const std::vector<Span> Before = Spans(Map);
  EFI_STATUS Status = EFI_SUCCESS;
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR Descriptor = {};
  switch (O.What) {
  case Kind::Add:
    Status = Map.AddMemorySpace(O.Type, O.Base, O.Length, O.Value);
    break;
  case Kind::Allocate: {
    // The map takes the address through a pointer and may write to it. The copy keeps the
    // operation unchanged and lets the check below notice a moved address.
    uint64_t Base = O.Base;
    Status = Map.AllocateMemorySpace(O.AllocateType, O.Type, O.Alignment, O.Length, &Base, O.Image,
                                     nullptr);
    EXPECT_EQ(Base, O.Base) << "an address allocation keeps the address";
    break;
  }
  case Kind::Free:
    Status = Map.FreeMemorySpace(O.Base, O.Length);
    break;
  case Kind::Remove:
    Status = Map.RemoveMemorySpace(O.Base, O.Length);
    break;
  case Kind::SetAttributes:
    Status = Map.SetMemorySpaceAttributes(O.Base, O.Length, O.Value);
    break;
  case Kind::Get:
    Status = Map.GetMemorySpaceDescriptor(O.Base, &Descriptor);
    break;
  }
  // Get is held to this even when it succeeds, since a lookup must not split or merge anything.
  if (Status != EFI_SUCCESS || O.What == Kind::Get) {
    EXPECT_EQ(Spans(Map), Before);
  }
  // For every kind but Get this hands back the zeroed descriptor, so Got has a meaning only after
  // a Get.
  if (Got != nullptr) *Got = Descriptor;
  // No operation sent through here may run out of descriptors. The test that fills the map on
  // purpose therefore calls the map directly.
  EXPECT_FALSE(Map.Overflowed());
  EXPECT_TRUE(Map.Consistent());
  return Status;
}

// Only the last status is compared. An earlier step that fails is not reported by itself, though
// Apply still checks that it left the map unchanged and consistent.
struct Sequence {
  const char *Name;
  std::vector<Op> Ops;
  EFI_STATUS LastStatus; // what the last operation must give
};

// Rows near the end of the map pin its exact edge: from Limit - 0x1000 a length of 0x1000 fits,
// and 0x2000 goes one page past it. Allocation gives EFI_NOT_FOUND whenever the range is not
// wholly free space of the asked type, whether it is owned, of another type or misaligned;
// EFI_INVALID_PARAMETER is for arguments that are wrong in themselves.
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

TEST(PlatformGcd, EverySequenceEndsInThePiStatus) {
  for (const Sequence &S : Sequences) {
    SCOPED_TRACE(S.Name);
    // A new map for each sequence, so that the rows do not depend on their order.
    GcdMap Map;
    EFI_STATUS Last = EFI_SUCCESS;
    for (const Op &O : S.Ops)
      Last = Apply(O, Map);
    EXPECT_EQ(Last, S.LastStatus);
  }
}

TEST(PlatformGcd, NullArgumentsAreRefused) {
  GcdMap Map;
  // The space exists and is free, so the refusals below can come only from the null pointers. The
  // calls go straight to the map because Apply always passes valid ones.
  ASSERT_EQ(Map.AddMemorySpace(Mmio, 0x10000, 0x1000, Caps), EFI_SUCCESS);
  EXPECT_EQ(Map.AllocateMemorySpace(EfiGcdAllocateAddress, Mmio, 0, 0x1000, nullptr, A, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Map.GetMemorySpaceDescriptor(0x10000, nullptr), EFI_INVALID_PARAMETER);
}

TEST(PlatformGcd, DescriptorOfAPieceIsThePieceWhole) {
  GcdMap Map;
  ASSERT_EQ(Apply({Kind::Add, 0x10000, 0x8000, Caps}, Map), EFI_SUCCESS);
  ASSERT_EQ(Apply({Kind::Allocate, 0x12000, 0x1000}, Map), EFI_SUCCESS);
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR D = {};
  ASSERT_EQ(Apply({Kind::Get, 0x12800, 0}, Map, &D), EFI_SUCCESS);
  // The address asked for, 0x12800, lies in the middle of the allocated page. The answer is the
  // whole piece from 0x12000, neither the address itself nor the 0x8000 range that was added.
  EXPECT_EQ(D.BaseAddress, 0x12000u);
  EXPECT_EQ(D.Length, 0x1000u);
  // Allocation sets the owner and leaves the capabilities and the type as the add gave them.
  EXPECT_EQ(D.Capabilities, Caps);
  EXPECT_EQ(D.GcdMemoryType, Mmio);
  EXPECT_EQ(D.ImageHandle, A);
}

// The PI rules page by page over a small window: what each change must give
// and leave, written without descriptors, splits or merges.
class PageModel {
public:
  static constexpr uint64_t Base = 0xFEDC0000;
  // Leaves room for the random walk, which starts at page 23 at most and covers at most 6 pages,
  // so it reaches page 28. Widening the walk means raising this too, as Apply does not check the
  // window.
  static constexpr UINTN Pages = 32;

  struct Page {
    EFI_GCD_MEMORY_TYPE Type;
    uint64_t Capabilities, Attributes;
    EFI_HANDLE Image;
  };

  PageModel() {
    for (Page &P : Pages_)
      P = {None, 0, 0, nullptr};
  }

  // Expects a page-aligned range inside the window. An address below Base would wrap to a huge
  // index, and one past the end would leave the array.
  NODISCARD EFI_STATUS Apply(const Op &O) {
    const UINTN First = (O.Base - Base) / 0x1000, Count = O.Length / 0x1000;
    Page *Range = &Pages_[First];
    // Every case tests the whole range with All before Each edits it, so a refused change leaves
    // no page altered. This is the same all-or-nothing rule the map is held to.
    auto All = [&](auto Test) {
      for (UINTN I = 0; I < Count; I++)
        if (!Test(Range[I])) return false;
      return true;
    };
    auto Each = [&](auto Edit) {
      for (UINTN I = 0; I < Count; I++)
        Edit(Range[I]);
    };
    switch (O.What) {
    case Kind::Add:
      if (!All([](const Page &P) { return P.Type == None; })) return EFI_ACCESS_DENIED;
      // Attributes start at 0 on added space; only SetAttributes gives them a value.
      Each([&](Page &P) { P = {O.Type, O.Value, 0, P.Image}; });
      return EFI_SUCCESS;
    case Kind::Allocate:
      // One page of another type, or one with an owner, refuses the whole range.
      if (!All([&](const Page &P) { return P.Type == O.Type && P.Image == nullptr; }))
        return EFI_NOT_FOUND;
      Each([&](Page &P) { P.Image = O.Image; });
      return EFI_SUCCESS;
    case Kind::Free:
      // Any owner will do, since a free names no image: neighbouring pages of A and of B can be
      // freed in one call.
      if (!All([](const Page &P) { return P.Image != nullptr; })) return EFI_NOT_FOUND;
      Each([](Page &P) { P.Image = nullptr; });
      return EFI_SUCCESS;
    case Kind::Remove:
      // The order of the two tests decides the status. A range with both a missing page and an
      // owned one gives EFI_NOT_FOUND, not EFI_ACCESS_DENIED.
      if (!All([](const Page &P) { return P.Type != None; })) return EFI_NOT_FOUND;
      if (!All([](const Page &P) { return P.Image == nullptr; })) return EFI_ACCESS_DENIED;
      Each([](Page &P) { P = {None, 0, 0, nullptr}; });
      return EFI_SUCCESS;
    case Kind::SetAttributes:
      // Any attribute bit outside the capabilities refuses the change. A non-existent page has
      // capabilities 0, so EFI_MEMORY_UC fails there while the value 0 passes, with no separate
      // test for existence.
      if (!All([&](const Page &P) { return (O.Value & ~P.Capabilities) == 0; }))
        return EFI_UNSUPPORTED;
      Each([&](Page &P) { P.Attributes = O.Value; });
      return EFI_SUCCESS;
    case Kind::Get:
      // Every address in the window has a descriptor, if only one of non-existent space, so a
      // lookup here cannot fail.
      return EFI_SUCCESS;
    }
    // The switch returns for all six kinds; this is for a value outside the enum.
    return EFI_UNSUPPORTED;
  }

  const Page &At(UINTN Index) const { return Pages_[Index]; }

private:
  Page Pages_[Pages];
};

// Random operations over a few pages, where every change meets the pieces
// earlier ones left: splits and merges in every combination.
TEST(PlatformGcd, RandomOperationsFollowTheRulesPageByPage) {
  // A fixed seed, and the standard fixes this engine's output, so a failure comes back at the same
  // step. Adding or removing a draw changes every operation after it.
  std::mt19937_64 Random(20261225);
  // Sets that differ keep neighbouring ranges apart and equal ones let them merge. The set 0
  // allows no attribute but 0.
  const uint64_t CapsChoices[] = {Caps, Caps | EFI_MEMORY_WC, EFI_MEMORY_UC, 0};
  // EFI_MEMORY_WC fits only the second capability choice, so the walk meets both accepted and
  // refused attributes.
  const uint64_t AttributeChoices[] = {RtUc, EFI_MEMORY_UC, 0, EFI_MEMORY_WB, EFI_MEMORY_WC};
  const EFI_GCD_MEMORY_TYPE Types[] = {Mmio, Reserved, EfiGcdMemoryTypeSystemMemory};
  const EFI_HANDLE Images[] = {A, B};
  GcdMap Map;
  PageModel Model;
  for (int Step = 0; Step < 4000; Step++) {
    // Values in braces are evaluated left to right, so kind, base and length come from the engine
    // in a fixed order. The casts and remainders give a start page of 0 to 23 and a length of 1 to
    // 6 pages.
    Op O{static_cast<Kind>(Random() % 6), PageModel::Base + (Random() % 24) * 0x1000,
         (1 + Random() % 6) * 0x1000};
    O.Value = O.What == Kind::Add ? CapsChoices[Random() % 4] : AttributeChoices[Random() % 5];
    O.Type = Types[Random() % 3];
    O.Image = Images[Random() % 2];
    EFI_GCD_MEMORY_SPACE_DESCRIPTOR Got = {};
    // The status is compared first, then every page below, so a right status with a wrong edit is
    // caught as well.
    EXPECT_EQ(Apply(O, Map, &Got), Model.Apply(O)) << Describe(O);
    // Covers all 32 pages and not only those the operation named, so that a change spilling past
    // its range shows at once.
    for (UINTN Index = 0; Index < PageModel::Pages; Index++) {
      const uint64_t Address = PageModel::Base + Index * 0x1000;
      const platform::GcdDescriptor *D = Map.Find(Address);
      const PageModel::Page &P = Model.At(Index);
      ASSERT_NE(D, nullptr);
      EXPECT_TRUE(D->GcdMemoryType == P.Type && D->Capabilities == P.Capabilities &&
                  D->Attributes == P.Attributes && D->ImageHandle == P.Image)
          << "page 0x" << std::hex << Address;
    }
    // The model has no pieces to compare the descriptor with, so it is only required to contain
    // the address asked for.
    if (O.What == Kind::Get) {
      EXPECT_LE(Got.BaseAddress, O.Base);
      EXPECT_GT(Got.BaseAddress + Got.Length, O.Base);
    }
    // Once the two differ, each later step would mostly repeat the same difference. HasFailure
    // also sees the failures recorded inside Apply.
    if (HasFailure()) {
      ADD_FAILURE() << "first difference at step " << Step;
      return;
    }
  }
  // An empty map is a single descriptor. Ending with more than three shows that the walk really
  // had splits to deal with.
  EXPECT_GT(Map.Count(), 3u); // the walk left the map in pieces
}

// A map with no room for a split refuses the change whole and says so.
TEST(PlatformGcd, RunningOutOfDescriptorsIsReportedNotHidden) {
  GcdMap Harness;
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN Added = 0;
  for (; Added < GcdMap::Capacity; Added++) {
    // Ranges of 0x1000 at a stride of 0x2000 leave a one-page gap, so no two can merge. The first
    // add turns one descriptor into three and each later one adds two more, so the table fills at
    // about half of Capacity adds, well before the loop ends.
    Status = Harness.AddMemorySpace(Mmio, 0x100000 + Added * 0x2000, 0x1000, Caps);
    if (Status != EFI_SUCCESS) break;
  }
  // Had the loop ended by its own bound, the status would still be EFI_SUCCESS and this would
  // fail.
  EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(Harness.Overflowed());
  EXPECT_LE(Harness.Count(), GcdMap::Capacity);
  EXPECT_TRUE(Harness.Consistent());
  // What was added before still reads back.
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR D;
  ASSERT_EQ(Harness.GetMemorySpaceDescriptor(0x100000, &D), EFI_SUCCESS);
  EXPECT_EQ(D.GcdMemoryType, Mmio);
  // The first range still has its own length, so the refused add neither stretched nor cut it.
  EXPECT_EQ(D.Length, 0x1000u);
}

// Expected lists the whole map in order, from 0 to Limit, with the non-existent space between the
// windows. The second number of a span is its end and not its length: 0xFEDC2000 to 0xFEDC7000 is
// a window of 0x5000 bytes.
struct PresetCase {
  const char *Name;
  void (*Set)(platform::GcdPresets &);
  std::vector<Span> Expected; // inside 0xFEDC0000..0xFEDE0000
};

// Stands for an owner other than the image under test; only its address is used.
int OtherImage = 0;

// The row "none" must stay first: the test compares every reset map with PresetCases[0].
const PresetCase PresetCases[] = {
    {"none", [](platform::GcdPresets &) {}, {{0, Limit, None, 0, 0, nullptr}}},
    {"a window already in the map as another type",
     [](platform::GcdPresets &S) {
       // A preset names only a base and a type. The window's length and capabilities come from
       // ApplyGcdPresets, so the expected spans pin those as well.
       S.Types[S.TypeCount++] = {0xFEDC2000, EfiGcdMemoryTypeReserved};
     },
     {{0, 0xFEDC2000, None, 0, 0, nullptr},
      {0xFEDC2000, 0xFEDC7000, Reserved, Caps, 0, nullptr},
      {0xFEDC7000, Limit, None, 0, 0, nullptr}}},
    {"a window owned by another image",
     [](platform::GcdPresets &S) { S.Owned[S.OwnedCount++] = 0xFEDC7000; },
     {{0, 0xFEDC7000, None, 0, 0, nullptr},
      {0xFEDC7000, 0xFEDC8000, Mmio, Caps, 0, &OtherImage},
      {0xFEDC8000, Limit, None, 0, 0, nullptr}}},
    {"owned after a type preset keeps the type",
     [](platform::GcdPresets &S) {
       // Both presets name the same window. The result must be one piece with this type and the
       // other image as owner, where an owned window without a type preset is Mmio.
       S.Types[S.TypeCount++] = {0xFEDD4000, EfiGcdMemoryTypeSystemMemory};
       S.Owned[S.OwnedCount++] = 0xFEDD4000;
     },
     {{0, 0xFEDD4000, None, 0, 0, nullptr},
      {0xFEDD4000, 0xFEDD5000, EfiGcdMemoryTypeSystemMemory, Caps, 0, &OtherImage},
      {0xFEDD5000, Limit, None, 0, 0, nullptr}}},
    {"the hole without UC",
     [](platform::GcdPresets &S) { S.HoleWithoutUc = TRUE; },
     {{0, 0xFEDD0000, None, 0, 0, nullptr},
      {0xFEDD0000, 0xFEDD4000, Mmio, Caps, 0, nullptr},
      {0xFEDD4000, Limit, None, 0, 0, nullptr}}},
};

TEST(PlatformGcd, PresetsLeaveTheMapTheScenarioAsksFor) {
  for (const PresetCase &Case : PresetCases) {
    SCOPED_TRACE(Case.Name);
    platform::GcdPresets Presets = {};
    Case.Set(Presets);
    GcdMap Map;
    platform::ApplyGcdPresets(Map, Presets, &OtherImage);
    EXPECT_EQ(Spans(Map), Case.Expected);
    EXPECT_TRUE(Map.Consistent());
    // Presets change the map itself, so the reset must take back their types and owners along with
    // everything else.
    Map.Reset();
    EXPECT_EQ(Spans(Map), PresetCases[0].Expected) << "a reset map is the map as it started";
  }
}

} // namespace
