// The twelve runtime MMIO windows in the simulator's GCD map: end to end on the
// loaded image, and RegisterRuntimeMmio of the host library for its status
// and its table.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "sim/firmware.h"
#include "sim/gcd.h"
#include "tests/testing/driver_harness.h"
#include "tests/testing/gcd_span.h"

namespace {

using testing_env::DriverRun;
using testing_env::DriverScenarioTest;

// The value holds EFI_MEMORY_RUNTIME in bit 63 plus 0x1000 (WP), 0x8 (WB), 0x4 (WT) and 0x1 (UC).
// These are capabilities, meaning what a range may be set to, so a window just added with them
// still has attributes 0. RUNTIME and UC must both be among them, or the map would refuse RtUc
// below.
constexpr uint64_t Caps = 0x800000000000100DULL;
// EFI_MEMORY_RUNTIME and EFI_MEMORY_UC together, the attributes that the final window step asks
// for. The span walk before it asks for UC without bit 63, so comparing a setting's third argument
// with this value tells the two steps apart.
constexpr uint64_t RtUc = 0x8000000000000001ULL;
constexpr EFI_GCD_MEMORY_TYPE None = EfiGcdMemoryTypeNonExistent;
constexpr EFI_GCD_MEMORY_TYPE Reserved = EfiGcdMemoryTypeReserved;
constexpr EFI_GCD_MEMORY_TYPE SystemMemory = EfiGcdMemoryTypeSystemMemory;
constexpr EFI_GCD_MEMORY_TYPE Mmio = EfiGcdMemoryTypeMemoryMappedIo;

// Rows 0 to 9 fill 0xFEDC2000 up to 0xFEDD0000 without a gap: 5 pages for row 0 and 9 single pages
// make 0xE000 bytes. Then come 4 pages that belong to no window, and rows 10 and 11 take the last
// 2 pages up to SpanEnd.
constexpr uint64_t SpanBase = 0xFEDC2000;
constexpr uint64_t HoleBase = 0xFEDD0000;
constexpr uint64_t HoleLength = 0x4000;
constexpr uint64_t SpanEnd = 0xFEDD6000;

// Base is inclusive, and Base + Length is the first address after the window. The table is kept
// here independently of mRuntimeMmioTable, so a changed row in the driver shows up as a failure
// and is not copied into the expectation.
struct Window {
  uint64_t Base, Length;
};
// In table order: row 7 comes before row 8.
constexpr Window Windows[RuntimeMmioCount] = {
    {0xFEDC2000, 0x5000}, {0xFEDC7000, 0x1000}, {0xFEDC8000, 0x1000}, {0xFEDC9000, 0x1000},
    {0xFEDCA000, 0x1000}, {0xFEDCB000, 0x1000}, {0xFEDCC000, 0x1000}, {0xFEDCE000, 0x1000},
    {0xFEDCD000, 0x1000}, {0xFEDCF000, 0x1000}, {0xFEDD4000, 0x1000}, {0xFEDD5000, 0x1000},
};

// The log names services by string and the entry run logs more than memory calls. A DXE service
// missing from this list would drop out of the compared traces without notice, so a newly used one
// has to be added here.
bool IsDxeService(const std::string &Service) {
  return Service == "AddMemorySpace" || Service == "GetMemorySpaceDescriptor" ||
         Service == "AllocateMemorySpace" || Service == "SetMemorySpaceAttributes" ||
         Service == "FreeMemorySpace" || Service == "RemoveMemorySpace";
}

// Copies the matching calls in their original order. The order matters because Shape comparisons
// and WalkCalls both read meaning from which call follows which.
std::vector<sim::LoggedCall> DxeCalls(const std::vector<sim::LoggedCall> &Calls) {
  std::vector<sim::LoggedCall> Found;
  for (const sim::LoggedCall &Call : Calls) {
    if (IsDxeService(Call.Service)) Found.push_back(Call);
  }
  return Found;
}

// A call as expected: its service and its leading arguments (a descriptor's
// out pointer is left out).
struct Expected {
  std::string Service;
  std::vector<uint64_t> Args;
};

// Lets gtest print a mismatch readably, with the arguments in hex because they are mostly
// addresses, lengths and attribute masks.
std::ostream &operator<<(std::ostream &Out, const Expected &Call) {
  Out << Call.Service << std::hex;
  for (uint64_t Arg : Call.Args)
    Out << " 0x" << Arg;
  return Out;
}

// Reduces logged calls to what can be predicted, dropping status, outputs and the injected flag.
// Tests that care about those read the LoggedCall itself.
std::vector<Expected> Shape(const std::vector<sim::LoggedCall> &Calls) {
  std::vector<Expected> Out;
  for (const sim::LoggedCall &Call : Calls) {
    // The second argument of the descriptor query is the address of a caller's buffer, which a
    // test cannot know in advance, so the comparison stops after the base address.
    size_t Count = Call.Service == "GetMemorySpaceDescriptor" ? 1 : Call.Args.size();
    Expected Item{Call.Service, {}};
    for (size_t Index = 0; Index < Count; Index++)
      Item.Args.push_back(Call.Arg(Index));
    Out.push_back(Item);
  }
  return Out;
}

bool operator==(const Expected &A, const Expected &B) {
  return A.Service == B.Service && A.Args == B.Args;
}

// The span walk's calls: after the descriptor query (and allocation) of the
// last row, each query with the attribute setting that follows it at the
// same address.
std::vector<sim::LoggedCall> WalkCalls(const std::vector<sim::LoggedCall> &Dxe) {
  // Dxe.size() serves as the mark for no add found. The loop runs to the end so that the last
  // AddMemorySpace wins, which is the start of the last registered row.
  size_t LastAdd = Dxe.size();
  for (size_t Index = 0; Index < Dxe.size(); Index++) {
    if (Dxe[Index].Service == "AddMemorySpace") LastAdd = Index;
  }
  std::vector<sim::LoggedCall> Walk;
  if (LastAdd == Dxe.size()) return Walk;
  // The last row leaves an add and a query, then an allocation unless the query failed or the
  // window has another owner. With the last add at index 33, for example, the query is 34, the
  // allocation 35 and the walk begins at 36.
  size_t Index = LastAdd + 2; // past the last row's descriptor query
  if (Index < Dxe.size() && Dxe[Index].Service == "AllocateMemorySpace") Index++;
  for (; Index < Dxe.size(); Index++) {
    const sim::LoggedCall &Call = Dxe[Index];
    bool Query = Call.Service == "GetMemorySpaceDescriptor";
    // The address check and the preceding query separate the walk from the window step. After the
    // walk's last setting at 0xFEDD4000, the window step sets row 0 at SpanBase; the call before
    // it is a setting and not a query, so the walk ends there. If the walk ends with a query at
    // HoleBase, the different address ends it instead.
    bool Setting = Call.Service == "SetMemorySpaceAttributes" && !Walk.empty() &&
                   Walk.back().Service == "GetMemorySpaceDescriptor" &&
                   Walk.back().Arg(0) == Call.Arg(0);
    if (!Query && !Setting) break;
    Walk.push_back(Call);
  }
  return Walk;
}

// The base address argument of a DXE memory service.
uint64_t BaseArg(const sim::LoggedCall &Call) {
  // AddMemorySpace takes the GCD type first, so its base is the second argument.
  // AllocateMemorySpace takes its base as an in/out pointer in fifth place, and the log holds the
  // address it pointed to, as the expected traces show.
  if (Call.Service == "AddMemorySpace") return Call.Arg(1);
  if (Call.Service == "AllocateMemorySpace") return Call.Arg(4);
  return Call.Arg(0);
}

// Matches calls that start exactly at Base. A walk setting that covers a window but starts lower
// is not returned: the one over rows 0 to 9 is found at SpanBase and not at row 4.
std::vector<sim::LoggedCall> CallsAt(const std::vector<sim::LoggedCall> &Calls,
                                     const std::string &Service, uint64_t Base) {
  std::vector<sim::LoggedCall> Found;
  for (const sim::LoggedCall &Call : Calls) {
    if (Call.Service == Service && BaseArg(Call) == Base) Found.push_back(Call);
  }
  return Found;
}

using testing_env::Span;

std::vector<Span> SpansOver(const sim::HostGcdMap &Map, uint64_t Base, uint64_t Length) {
  return testing_env::Spans(Map.Overlapping(Base, Length));
}

Span SpanAt(const sim::HostGcdMap &Map, uint64_t Address) {
  const sim::GcdDescriptor *D = Map.Find(Address);
  // Find gives null when no descriptor holds the address; a default Span then goes into the
  // comparison instead of a null dereference.
  if (D == nullptr) return {};
  return testing_env::SpanOf(*D);
}

// Adds one failure per error and lets the test go on, so that several simulator complaints are
// reported together. Tests that build their own DriverRun call it at the end of a case.
void ExpectNoSimulatorErrors(const DriverRun &Run) {
  for (const std::string &Error : Run.Fw().Errors())
    ADD_FAILURE() << "simulator: " << Error;
}

// The sequence went on past the windows: ports disabled (byte 510 = 0) and
// the controller paths published.
void ExpectEntryWentOn(DriverRun &Run) {
  // The entry status is success even in the tests where the registration fails or cannot start:
  // the driver does not give up over its MMIO windows.
  EXPECT_EQ(Run.EntryStatus(), EFI_SUCCESS);
  EXPECT_EQ(Run.Fw().Board().DisablePortsCalls().size(), 1u);
  EXPECT_EQ(Run.Fw().Board().AdoptControllerList().Count, 2);
}

// Every window ends as runtime uncached MMIO.
void ExpectWindowsAttributed(const sim::HostGcdMap &Map) {
  for (size_t Row = 0; Row < RuntimeMmioCount; Row++) {
    SCOPED_TRACE(testing::Message() << "row " << Row);
    // A window need not match one descriptor: it may be split or be part of a larger merged range,
    // so the attributes are checked piece by piece.
    for (const Span &Piece : SpansOver(Map, Windows[Row].Base, Windows[Row].Length))
      EXPECT_EQ(Piece.Attributes, RtUc) << Piece;
  }
}

class RuntimeMmioScenario : public DriverScenarioTest {
protected:
  // Byte 510 has to be 0 before the run, because ExpectEntryWentOn counts the port disabling that
  // this value brings about. Tests without this fixture set it by hand.
  void SetUp() override { Driver.SetSetupByte(510, 0); }
  // The handle the driver allocates with, and so the owner expected on windows it took itself. A
  // null owner means added but never allocated.
  EFI_HANDLE Image() const { return Driver.Fw().Protocols().ImageHandle(); }
  std::vector<sim::LoggedCall> Dxe() const { return DxeCalls(Driver.EntryCalls()); }
};

// Compares the complete sequence of DXE calls, so an extra call or a changed order fails too.
// Registration is interleaved, with add, query and allocation of one row before the next row
// starts; the walk and the window step follow after row 11.
TEST_F(RuntimeMmioScenario, AbsentWindowsAreAddedAllocatedAndAttributed) {
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  std::vector<Expected> Trace;
  for (const Window &W : Windows) {
    Trace.push_back({"AddMemorySpace", {Mmio, W.Base, W.Length, Caps}});
    Trace.push_back({"GetMemorySpaceDescriptor", {W.Base}});
    Trace.push_back({"AllocateMemorySpace",
                     {EfiGcdAllocateAddress, Mmio, 0, W.Length, W.Base,
                      reinterpret_cast<uint64_t>(Image()), 0}});
  }
  // The walk: rows 0 to 9, the hole (refused: nothing exists there), rows 10 and 11.
  Trace.push_back({"GetMemorySpaceDescriptor", {SpanBase}});
  // Rows 0 to 9 have the same type, capabilities, attributes and owner by now, so the map reports
  // them as one descriptor and a single setting of 0xE000 bytes covers them. The attributes were
  // 0, so adding UC gives plain UC.
  Trace.push_back({"SetMemorySpaceAttributes", {SpanBase, HoleBase - SpanBase, EFI_MEMORY_UC}});
  Trace.push_back({"GetMemorySpaceDescriptor", {HoleBase}});
  // The walk does not check the type before asking, and it carries on after the refusal. Otherwise
  // rows 10 and 11 would miss their UC setting.
  Trace.push_back({"SetMemorySpaceAttributes", {HoleBase, HoleLength, EFI_MEMORY_UC}});
  Trace.push_back({"GetMemorySpaceDescriptor", {0xFEDD4000}});
  Trace.push_back({"SetMemorySpaceAttributes", {0xFEDD4000, SpanEnd - 0xFEDD4000, EFI_MEMORY_UC}});
  // The window step goes back to single rows in table order, so 0xFEDCE000 is set before
  // 0xFEDCD000, although the walk treated them as one range.
  for (const Window &W : Windows)
    Trace.push_back({"SetMemorySpaceAttributes", {W.Base, W.Length, RtUc}});
  std::vector<sim::LoggedCall> Calls = Dxe();
  EXPECT_EQ(Shape(Calls), Trace);

  for (const sim::LoggedCall &Call : Calls) {
    SCOPED_TRACE(testing::Message() << Call.Service << " 0x" << std::hex << Call.Arg(0));
    if (Call.Service == "AllocateMemorySpace") {
      EXPECT_EQ(Call.Status, EFI_SUCCESS);
      EXPECT_EQ(Call.Outputs, std::vector<uint64_t>{Call.Arg(4)}); // at its exact address
    }
    // The hole is the one place where a setting is expected to fail; a failure at another address
    // would mean that a window kept the wrong attributes.
    bool Hole = Call.Service == "SetMemorySpaceAttributes" && Call.Arg(0) == HoleBase;
    if (Call.Service == "SetMemorySpaceAttributes") {
      EXPECT_EQ(Call.Status, Hole ? EFI_UNSUPPORTED : EFI_SUCCESS);
    }
  }

  const sim::HostGcdMap &Map = Driver.Fw().Gcd();
  // Twelve windows end as two descriptors, because neighbours with equal properties merge. The
  // hole stays non-existent, with no capabilities, attributes or owner.
  EXPECT_EQ(SpansOver(Map, SpanBase, SpanEnd - SpanBase),
            (std::vector<Span>{{SpanBase, HoleBase, Mmio, Caps, RtUc, Image()},
                               {HoleBase, HoleBase + HoleLength, None, 0, 0, nullptr},
                               {0xFEDD4000, SpanEnd, Mmio, Caps, RtUc, Image()}}));
  // Probes one byte below and the first byte above the span. Both have to lie in non-existent
  // space that ends or starts exactly at the border, which shows that no row was registered too
  // long.
  EXPECT_EQ(SpanAt(Map, SpanBase - 1).Type, None);
  EXPECT_EQ(SpanAt(Map, SpanEnd).Type, None);
  EXPECT_EQ(SpanAt(Map, SpanBase - 1).End, SpanBase);
  EXPECT_EQ(SpanAt(Map, SpanEnd).Base, SpanEnd);
  ExpectEntryWentOn(Driver);
}

// The add fails when the range is already in the map, and that failure does not stop the row. The
// query then supplies the real type, and the allocation has to use it, since the space exists
// under that type and not as MMIO.
TEST(RuntimeMmioScenarioTable, WindowPresentAsAnotherTypeIsAllocatedWithThatType) {
  struct {
    const char *Name;
    size_t Row;
    EFI_GCD_MEMORY_TYPE Type;
  } Cases[] = {
      {"row 2 reserved", 2, Reserved},
      {"row 0 system memory", 0, SystemMemory},
      {"row 8 reserved", 8, Reserved},
      {"row 11 reserved", 11, Reserved},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    DriverRun Run;
    Run.SetSetupByte(510, 0);
    const Window &W = Windows[Case.Row];
    // The preset has to be in place before Run, since the driver registers its windows during
    // entry.
    Run.Fw().Gcd().PresetRange(W.Base, W.Length, Case.Type, Caps);
    ASSERT_EQ(Run.Run(), EFI_SUCCESS);
    std::vector<sim::LoggedCall> Calls = DxeCalls(Run.EntryCalls());

    std::vector<sim::LoggedCall> Add = CallsAt(Calls, "AddMemorySpace", W.Base);
    ASSERT_EQ(Add.size(), 1u);
    EXPECT_EQ(Add[0].Arg(0), uint64_t(Mmio)); // added under the table's type, refused
    EXPECT_EQ(Add[0].Status, EFI_ACCESS_DENIED);
    // The type found for one row must not leak into the following ones: the rows other than the
    // preset one are still allocated as MMIO.
    for (size_t Row = 0; Row < RuntimeMmioCount; Row++) {
      SCOPED_TRACE(testing::Message() << "row " << Row);
      std::vector<sim::LoggedCall> Allocate =
          CallsAt(Calls, "AllocateMemorySpace", Windows[Row].Base);
      ASSERT_EQ(Allocate.size(), 1u);
      EXPECT_EQ(Allocate[0].Arg(1), uint64_t(Row == Case.Row ? Case.Type : Mmio));
      EXPECT_EQ(Allocate[0].Status, EFI_SUCCESS);
    }
    EXPECT_EQ(SpansOver(Run.Fw().Gcd(), W.Base, W.Length),
              (std::vector<Span>{{W.Base, W.Base + W.Length, Case.Type, Caps, RtUc,
                                  Run.Fw().Protocols().ImageHandle()}}));
    ExpectWindowsAttributed(Run.Fw().Gcd());
    ExpectEntryWentOn(Run);
    ExpectNoSimulatorErrors(Run);
  }
}

// A window with a foreign owner is not allocated, as that would claim memory in use, but it lies
// in the span and still gets both attribute settings. The owner must be unchanged afterwards.
TEST_F(RuntimeMmioScenario, WindowOwnedByAnotherImageIsSkippedButAttributed) {
  const Window &W = Windows[4];
  EFI_HANDLE Other = Driver.Fw().Protocols().NewImageHandle("OtherDriver");
  Driver.Fw().Gcd().PresetRange(W.Base, W.Length, Mmio, Caps);
  Driver.Fw().Gcd().PresetOwner(W.Base, W.Length, Other);
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  std::vector<sim::LoggedCall> Calls = Dxe();
  // Twelve adds are made although row 4 already exists, because ownership is learned from the
  // query that follows the add. That leaves 11 allocations.
  EXPECT_EQ(Driver.EntryCallsOf("AddMemorySpace").size(), 12u);
  EXPECT_EQ(Driver.EntryCallsOf("AllocateMemorySpace").size(), 11u);
  EXPECT_TRUE(CallsAt(Calls, "AllocateMemorySpace", W.Base).empty());
  // The walk gives it UC, the window step its runtime attributes.
  bool WalkCovered = false;
  // The foreign owner keeps row 4 from merging with its neighbours, so the walk meets it as a
  // descriptor of its own and the exact base and length can be matched.
  for (const sim::LoggedCall &Call : WalkCalls(Calls)) {
    if (Call.Service == "SetMemorySpaceAttributes" && Call.Arg(0) == W.Base &&
        Call.Arg(1) == W.Length && Call.Arg(2) == EFI_MEMORY_UC)
      WalkCovered = true;
  }
  EXPECT_TRUE(WalkCovered);
  EXPECT_EQ(SpansOver(Driver.Fw().Gcd(), W.Base, W.Length),
            (std::vector<Span>{{W.Base, W.Base + W.Length, Mmio, Caps, RtUc, Other}}));
  ExpectWindowsAttributed(Driver.Fw().Gcd());
  ExpectEntryWentOn(Driver);
}

TEST_F(RuntimeMmioScenario, FailedAllocationOfRow5EndsTheRegistration) {
  // Serials count from 1 and a row makes one allocation, so the sixth call belongs to row 5.
  Driver.Fw().CallLog().FailCall(platform::Service::AllocateMemorySpace, 6, EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  std::vector<Expected> Trace;
  for (size_t Row = 0; Row <= 5; Row++) {
    const Window &W = Windows[Row];
    Trace.push_back({"AddMemorySpace", {Mmio, W.Base, W.Length, Caps}});
    Trace.push_back({"GetMemorySpaceDescriptor", {W.Base}});
    Trace.push_back({"AllocateMemorySpace",
                     {EfiGcdAllocateAddress, Mmio, 0, W.Length, W.Base,
                      reinterpret_cast<uint64_t>(Image()), 0}});
  }
  // The trace ends with the failed allocation itself. There is no further row, no walk and no
  // window step, so even the rows that were allocated stay without attributes.
  EXPECT_EQ(Shape(Dxe()), Trace);
  EXPECT_TRUE(Driver.EntryCallsOf("SetMemorySpaceAttributes").empty());

  const sim::HostGcdMap &Map = Driver.Fw().Gcd();
  // Nothing is rolled back. Rows 0 to 4 stay owned up to 0xFEDCB000, and row 5 stays in the map as
  // MMIO without an owner, which is why it is a separate span.
  EXPECT_EQ(SpansOver(Map, SpanBase, 0xFEDCC000 - SpanBase),
            (std::vector<Span>{{SpanBase, 0xFEDCB000, Mmio, Caps, 0, Image()},
                               {0xFEDCB000, 0xFEDCC000, Mmio, Caps, 0, nullptr}}));
  // Rows 6 to 11 not even added.
  EXPECT_EQ(SpanAt(Map, 0xFEDCC000).Base, 0xFEDCC000u);
  EXPECT_EQ(SpanAt(Map, 0xFEDCC000).Type, None);
  // The non-existent space above row 5 was never cut, so it runs on beyond the windows. Its exact
  // end depends on the size of the simulated map, hence the lower bound.
  EXPECT_GE(SpanAt(Map, 0xFEDCC000).End, SpanEnd);
  ExpectEntryWentOn(Driver);
}

// The hole belongs to no row, but the walk goes through it and treats whatever it finds there like
// the rest of the span. It adds UC to the present attributes, skips a piece that has UC already
// and goes on after a refusal.
TEST(RuntimeMmioScenarioTable, SpanWalkReachesTheHole) {
  struct Preset {
    uint64_t Base, Length;
    EFI_GCD_MEMORY_TYPE Type;
    uint64_t Capabilities, Attributes;
  };
  struct Setting {
    uint64_t Base, Length, Attributes;
    EFI_STATUS Status;
  };
  // An expected setting is the old attributes with UC added: WB (0x8) becomes 0x9, so bits already
  // there are kept. In the two-piece case just the first 0x2000 bytes are set; both halves are
  // then equal, and the map shows one span of 0x4000.
  struct {
    const char *Name;
    std::vector<Preset> Presets;
    std::vector<Setting> HoleSettings; // the walk's calls inside the hole
    std::vector<Span> HoleAfter;
  } Cases[] = {
      {"absent: asked, refused",
       {},
       {{HoleBase, HoleLength, EFI_MEMORY_UC, EFI_UNSUPPORTED}},
       {{HoleBase, HoleBase + HoleLength, None, 0, 0, nullptr}}},
      {"MMIO capable of UC, attributes 0",
       {{HoleBase, HoleLength, Mmio, Caps, 0}},
       {{HoleBase, HoleLength, EFI_MEMORY_UC, EFI_SUCCESS}},
       {{HoleBase, HoleBase + HoleLength, Mmio, Caps, EFI_MEMORY_UC, nullptr}}},
      {"MMIO with WB: UC added to it",
       {{HoleBase, HoleLength, Mmio, Caps, EFI_MEMORY_WB}},
       {{HoleBase, HoleLength, EFI_MEMORY_WB | EFI_MEMORY_UC, EFI_SUCCESS}},
       {{HoleBase, HoleBase + HoleLength, Mmio, Caps, EFI_MEMORY_WB | EFI_MEMORY_UC, nullptr}}},
      {"MMIO already UC: not asked",
       {{HoleBase, HoleLength, Mmio, Caps, EFI_MEMORY_UC}},
       {},
       {{HoleBase, HoleBase + HoleLength, Mmio, Caps, EFI_MEMORY_UC, nullptr}}},
      {"two pieces, the second already UC",
       {{HoleBase, 0x2000, Mmio, Caps, 0}, {HoleBase + 0x2000, 0x2000, Mmio, Caps, EFI_MEMORY_UC}},
       {{HoleBase, 0x2000, EFI_MEMORY_UC, EFI_SUCCESS}},
       {{HoleBase, HoleBase + HoleLength, Mmio, Caps, EFI_MEMORY_UC, nullptr}}},
      {"reserved without UC capability: refused",
       {{HoleBase, HoleLength, Reserved, EFI_MEMORY_WB, 0}},
       {{HoleBase, HoleLength, EFI_MEMORY_UC, EFI_UNSUPPORTED}},
       {{HoleBase, HoleBase + HoleLength, Reserved, EFI_MEMORY_WB, 0, nullptr}}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    DriverRun Run;
    Run.SetSetupByte(510, 0);
    // The presets have no owner while the windows around them belong to the driver's image, so the
    // hole never merges with rows 9 or 10 and its settings stay separate.
    for (const Preset &P : Case.Presets)
      Run.Fw().Gcd().PresetRange(P.Base, P.Length, P.Type, P.Capabilities, P.Attributes);
    ASSERT_EQ(Run.Run(), EFI_SUCCESS);
    std::vector<sim::LoggedCall> Walk = WalkCalls(DxeCalls(Run.EntryCalls()));
    ASSERT_FALSE(Walk.empty());
    EXPECT_EQ(Walk.front().Service, "GetMemorySpaceDescriptor");
    EXPECT_EQ(Walk.front().Arg(0), SpanBase);
    // The last piece ends at the end of row 11.
    const sim::LoggedCall &Last = Walk.back();
    // Rows 10 and 11 have attributes 0 when the walk reaches them, so it has to end in a setting.
    // A final query would mean that it stopped early.
    ASSERT_EQ(Last.Service, "SetMemorySpaceAttributes");
    EXPECT_EQ(Last.Arg(0) + Last.Arg(1), SpanEnd);
    std::vector<Setting> InHole;
    for (const sim::LoggedCall &Call : Walk) {
      if (Call.Service != "SetMemorySpaceAttributes") continue;
      // Settings are sorted by their start address: 0xFEDD0000 to 0xFEDD3FFF counts as the hole,
      // and 0xFEDD4000 is row 10 already.
      if (Call.Arg(0) < HoleBase || Call.Arg(0) >= HoleBase + HoleLength) continue;
      InHole.push_back({Call.Arg(0), Call.Arg(1), Call.Arg(2), Call.Status});
    }
    ASSERT_EQ(InHole.size(), Case.HoleSettings.size());
    for (size_t Index = 0; Index < InHole.size(); Index++) {
      EXPECT_EQ(InHole[Index].Base, Case.HoleSettings[Index].Base);
      EXPECT_EQ(InHole[Index].Length, Case.HoleSettings[Index].Length);
      EXPECT_EQ(InHole[Index].Attributes, Case.HoleSettings[Index].Attributes);
      EXPECT_EQ(InHole[Index].Status, Case.HoleSettings[Index].Status);
    }
    EXPECT_EQ(SpansOver(Run.Fw().Gcd(), HoleBase, HoleLength), Case.HoleAfter);
    // The window step makes no call in the hole.
    for (const sim::LoggedCall &Call : Run.EntryCallsOf("SetMemorySpaceAttributes")) {
      if (Call.Arg(0) >= HoleBase && Call.Arg(0) < HoleBase + HoleLength) {
        // RUNTIME is the mark of the window step, so a setting in the hole must come without it.
        // The case with no settings at all passes here trivially and is covered by the size check
        // above.
        EXPECT_EQ(Call.Arg(2) & EFI_MEMORY_RUNTIME, 0u);
      }
    }
    ExpectWindowsAttributed(Run.Fw().Gcd());
    ExpectEntryWentOn(Run);
    ExpectNoSimulatorErrors(Run);
  }
}

// A descriptor that reaches past the end of row 11 is cut there: the page
// after it (the driver's own, with the same properties) is left alone.
TEST_F(RuntimeMmioScenario, WalkStopsAtTheEndOfTheLastWindow) {
  // Same type, capabilities and owner as rows 10 and 11, so once those are allocated the map joins
  // them into one descriptor from 0xFEDD4000 to 0xFEDD7000. The walk must ask for 0x2000 bytes of
  // it and not for 0x3000.
  Driver.Fw().Gcd().PresetRange(SpanEnd, 0x1000, Mmio, Caps);
  Driver.Fw().Gcd().PresetOwner(SpanEnd, 0x1000, Image());
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  std::vector<sim::LoggedCall> Walk = WalkCalls(Dxe());
  ASSERT_FALSE(Walk.empty());
  EXPECT_EQ(Shape({Walk.back()})[0], (Expected{"SetMemorySpaceAttributes",
                                               {0xFEDD4000, SpanEnd - 0xFEDD4000, EFI_MEMORY_UC}}));
  // The extra page keeps attributes 0. It becomes a separate span again because the windows before
  // it now have RtUc.
  EXPECT_EQ(SpansOver(Driver.Fw().Gcd(), SpanEnd, 0x1000),
            (std::vector<Span>{{SpanEnd, SpanEnd + 0x1000, Mmio, Caps, 0, Image()}}));
  ExpectWindowsAttributed(Driver.Fw().Gcd());
}

// With the real map the walk makes three settings, so the first try of row
// R is SetMemorySpaceAttributes call 4 + R.
TEST(RuntimeMmioScenarioTable, FailingWindowAttributeGetsOneRetry) {
  struct {
    const char *Name;
    size_t Row;
    bool RetryFails;
  } Cases[] = {
      {"row 0, retry succeeds", 0, false}, {"row 3, retry succeeds", 3, false},
      {"row 3, retry fails", 3, true},     {"row 11, retry succeeds", 11, false},
      {"row 11, retry fails", 11, true},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    DriverRun Run;
    Run.SetSetupByte(510, 0);
    uint64_t FirstTry = 4 + Case.Row;
    Run.Fw().CallLog().FailCall(platform::Service::SetMemorySpaceAttributes, FirstTry,
                                EFI_DEVICE_ERROR);
    if (Case.RetryFails)
      Run.Fw().CallLog().FailCall(platform::Service::SetMemorySpaceAttributes, FirstTry + 1,
                                  EFI_DEVICE_ERROR);
    ASSERT_EQ(Run.Run(), EFI_SUCCESS);
    std::vector<sim::LoggedCall> Settings = Run.EntryCallsOf("SetMemorySpaceAttributes");
    // Three walk settings, twelve first tries and one retry. A second retry or a row dropped after
    // the failure would change the sum of 16.
    ASSERT_EQ(Settings.size(), 3u + 13u);
    std::vector<Expected> Step;
    for (size_t Row = 0; Row < RuntimeMmioCount; Row++) {
      Step.push_back({"SetMemorySpaceAttributes", {Windows[Row].Base, Windows[Row].Length, RtUc}});
      // Every row asks for UC, so the retry passes the same attributes.
      if (Row == Case.Row)
        Step.push_back(
            {"SetMemorySpaceAttributes", {Windows[Row].Base, Windows[Row].Length, RtUc}});
    }
    EXPECT_EQ(Shape(std::vector<sim::LoggedCall>(Settings.begin() + 3, Settings.end())), Step);
    // Serials start at 1 and the vector at 0, so the first try is at FirstTry - 1 and the retry at
    // FirstTry. The injected flag confirms that the failure hit the intended call.
    EXPECT_TRUE(Settings[FirstTry - 1].Injected);
    EXPECT_EQ(Settings[FirstTry].Injected, Case.RetryFails);
    const Window &W = Windows[Case.Row];
    // A failed retry leaves the UC that the walk gave.
    uint64_t Final = Case.RetryFails ? EFI_MEMORY_UC : RtUc;
    for (const Span &Piece : SpansOver(Run.Fw().Gcd(), W.Base, W.Length))
      EXPECT_EQ(Piece.Attributes, Final) << Piece;
    ExpectEntryWentOn(Run);
    ExpectNoSimulatorErrors(Run);
  }
}

// Capabilities without RUNTIME: both tries are refused by the map itself.
TEST_F(RuntimeMmioScenario, WindowIncapableOfRuntimeIsTriedTwice) {
  const Window &W = Windows[6];
  Driver.Fw().Gcd().PresetRange(W.Base, W.Length, Mmio, EFI_MEMORY_UC | EFI_MEMORY_WB);
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  std::vector<sim::LoggedCall> Settings = CallsAt(Dxe(), "SetMemorySpaceAttributes", W.Base);
  std::vector<Expected> Runtime;
  for (const sim::LoggedCall &Call : Settings) {
    // The walk's own setting can start at this address too, since different capabilities keep row
    // 6 from merging. It asks for plain UC and is left out of the count.
    if (Call.Arg(2) != RtUc) continue;
    Runtime.push_back(Shape({Call})[0]);
    EXPECT_EQ(Call.Status, EFI_UNSUPPORTED);
  }
  EXPECT_EQ(Runtime,
            (std::vector<Expected>{{"SetMemorySpaceAttributes", {W.Base, W.Length, RtUc}},
                                   {"SetMemorySpaceAttributes", {W.Base, W.Length, RtUc}}}));
  EXPECT_EQ(SpanAt(Driver.Fw().Gcd(), W.Base).Attributes, EFI_MEMORY_UC);
  // Lack of the RUNTIME capability does not prevent the allocation; the window is owned by the
  // driver but keeps just UC.
  EXPECT_EQ(SpanAt(Driver.Fw().Gcd(), W.Base).Image, Image());
  ExpectEntryWentOn(Driver);
}

// The services table is found through the configuration table by GUID. Without a usable pointer
// the registration ends before its first DXE call, and the rest of the entry runs as usual.
TEST(RuntimeMmioScenarioTable, NoDxeServicesTableMeansNoDxeCall) {
  struct {
    const char *Name;
    sim::DxeServicesEntry Entry;
    bool LaterValidEntry; // a second DXE services entry, with the real table
  } Cases[] = {{"entry absent", sim::DxeServicesEntry::Absent, false},
               {"entry with a null pointer", sim::DxeServicesEntry::NullPointer, false},
               // The first entry with the GUID decides.
               {"null entry before a valid one", sim::DxeServicesEntry::NullPointer, true}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    sim::FirmwareOptions Options;
    Options.DxeServices = Case.Entry;
    DriverRun Run(Options);
    Run.SetSetupByte(510, 0);
    // Added after the firmware was built with its null entry, so it comes later in the
    // configuration table. A search that skipped null pointers would find it and make calls.
    if (Case.LaterValidEntry)
      Run.Fw().AddConfigurationTable(gEfiDxeServicesTableGuid, Run.Fw().DxeServices());
    ASSERT_EQ(Run.Run(), EFI_SUCCESS);
    EXPECT_TRUE(DxeCalls(Run.EntryCalls()).empty());
    // One descriptor is the untouched map; an added window would have split it.
    EXPECT_EQ(Run.Fw().Gcd().Descriptors().size(), 1u); // the map as it started
    ExpectEntryWentOn(Run);
    ExpectNoSimulatorErrors(Run);
  }
}

// All 16 bytes of the GUID count: an entry that differs in its last byte,
// with a null pointer, comes first and must be passed over.
TEST(RuntimeMmioScenarioTable, DxeServicesFoundAfterANearMissEntry) {
  sim::FirmwareOptions Options;
  Options.DxeServices = sim::DxeServicesEntry::Absent;
  DriverRun Run(Options);
  Run.SetSetupByte(510, 0);
  EFI_GUID NearMiss = gEfiDxeServicesTableGuid;
  // Flips the lowest bit of the sixteenth byte, so the first fifteen bytes still match. A
  // comparison that stopped short would take this entry and end with its null pointer.
  NearMiss.Data4[7] ^= 0x01;
  Run.Fw().AddConfigurationTable(NearMiss, nullptr);
  Run.Fw().AddConfigurationTable(gEfiDxeServicesTableGuid, Run.Fw().DxeServices());
  ASSERT_EQ(Run.Run(), EFI_SUCCESS);
  EXPECT_EQ(Run.EntryCallsOf("AllocateMemorySpace").size(), 12u);
  ExpectWindowsAttributed(Run.Fw().Gcd());
  ExpectNoSimulatorErrors(Run);
}

// Without a descriptor neither the type nor the owner is known, so the row is not allocated.
// Unlike a failed allocation, this does not end the registration: the later rows, the walk and the
// window step still run.
TEST(RuntimeMmioScenarioTable, FailedDescriptorQueryLeavesThatRowUnallocated) {
  const size_t Rows[] = {0, 2, 7, 11};
  for (size_t Row : Rows) {
    SCOPED_TRACE(testing::Message() << "row " << Row);
    DriverRun Run;
    Run.SetSetupByte(510, 0);
    // The registration makes one query per row before the walk makes its own, so query Row + 1 is
    // that of the chosen row: 1 for row 0 and 12 for row 11.
    Run.Fw().CallLog().FailCall(platform::Service::GetMemorySpaceDescriptor, Row + 1,
                                EFI_NOT_FOUND);
    ASSERT_EQ(Run.Run(), EFI_SUCCESS);
    std::vector<sim::LoggedCall> Calls = DxeCalls(Run.EntryCalls());
    const Window &W = Windows[Row];
    EXPECT_EQ(Run.EntryCallsOf("AddMemorySpace").size(), 12u);
    EXPECT_EQ(Run.EntryCallsOf("AllocateMemorySpace").size(), 11u);
    EXPECT_TRUE(CallsAt(Calls, "AllocateMemorySpace", W.Base).empty());
    // The row still counts in the span: the walk runs from the start of row 0
    // to the end of row 11.
    std::vector<sim::LoggedCall> Walk = WalkCalls(Calls);
    ASSERT_FALSE(Walk.empty());
    EXPECT_EQ(Walk.front().Arg(0), SpanBase);
    ASSERT_EQ(Walk.back().Service, "SetMemorySpaceAttributes");
    EXPECT_EQ(Walk.back().Arg(0) + Walk.back().Arg(1), SpanEnd);
    // Its type is that of the add, it has no owner, and it is still attributed.
    EXPECT_EQ(SpansOver(Run.Fw().Gcd(), W.Base, W.Length),
              (std::vector<Span>{{W.Base, W.Base + W.Length, Mmio, Caps, RtUc, nullptr}}));
    for (size_t Other = 0; Other < RuntimeMmioCount; Other++) {
      if (Other == Row) continue;
      EXPECT_EQ(SpanAt(Run.Fw().Gcd(), Windows[Other].Base).Image,
                Run.Fw().Protocols().ImageHandle())
          << "row " << Other;
    }
    ExpectWindowsAttributed(Run.Fw().Gcd());
    ExpectEntryWentOn(Run);
    ExpectNoSimulatorErrors(Run);
  }
}

// RegisterRuntimeMmio of the host library, with a fresh simulated firmware's
// system table. Restores the driver-wide references and the window table.
class RuntimeMmioLibrary : public ::testing::Test {
protected:
  void SetUp() override {
    SavedSystemTable_ = SystemTable;
    SavedBootServices_ = BootServices;
    SavedDxeServices_ = mDxeServices;
    std::memcpy(SavedTable_, mRuntimeMmioTable, sizeof(SavedTable_));
    Fw.Activate();
    SystemTable = Fw.SystemTable();
    BootServices = Fw.BootServices();
    // A null cache forces the lookup in this firmware's configuration table. A pointer left from
    // an earlier test would send the calls to another simulator.
    mDxeServices = nullptr;
  }
  void TearDown() override {
    SystemTable = SavedSystemTable_;
    BootServices = SavedBootServices_;
    mDxeServices = SavedDxeServices_;
    // Registration may have overwritten row types, and some tests change attributes. Without the
    // copy back, later tests in the same process would start from a modified table.
    std::memcpy(mRuntimeMmioTable, SavedTable_, sizeof(SavedTable_));
    for (const std::string &Error : Fw.Errors())
      ADD_FAILURE() << "simulator: " << Error;
  }
  EFI_HANDLE Image() const { return Fw.Protocols().ImageHandle(); }

  sim::Firmware Fw;
  // Open to the tests because those that loop over cases have to put the original table back
  // between runs, not just at the end.
  RUNTIME_MMIO_ENTRY SavedTable_[RuntimeMmioCount];

private:
  EFI_SYSTEM_TABLE *SavedSystemTable_ = nullptr;
  EFI_BOOT_SERVICES *SavedBootServices_ = nullptr;
  EFI_DXE_SERVICES *SavedDxeServices_ = nullptr;
};

TEST_F(RuntimeMmioLibrary, AbsentWindowsKeepTheirTableTypes) {
  EXPECT_EQ(RegisterRuntimeMmio(Image()), EFI_SUCCESS);
  // The pointer found is kept in the global, where a later call can use it without a new search.
  EXPECT_EQ(mDxeServices, Fw.DxeServices());
  for (size_t Row = 0; Row < RuntimeMmioCount; Row++) {
    SCOPED_TRACE(testing::Message() << "row " << Row);
    EXPECT_EQ(mRuntimeMmioTable[Row].BaseAddress, Windows[Row].Base);
    EXPECT_EQ(mRuntimeMmioTable[Row].Length, Windows[Row].Length);
    EXPECT_EQ(mRuntimeMmioTable[Row].GcdType, uint64_t(Mmio));
    EXPECT_EQ(mRuntimeMmioTable[Row].Attributes, RtUc);
  }
}

// The type from the map goes back into the global table as well as into the allocation. The checks
// on rows 1 and 3 show that the write stays within its row.
TEST_F(RuntimeMmioLibrary, TypeFoundInTheMapOverwritesTheRow) {
  Fw.Gcd().PresetRange(Windows[2].Base, Windows[2].Length, Reserved, Caps);
  EXPECT_EQ(RegisterRuntimeMmio(Image()), EFI_SUCCESS);
  EXPECT_EQ(mRuntimeMmioTable[2].GcdType, uint64_t(Reserved));
  EXPECT_EQ(mRuntimeMmioTable[1].GcdType, uint64_t(Mmio));
  EXPECT_EQ(mRuntimeMmioTable[3].GcdType, uint64_t(Mmio));
}

// The row keeps the map's type in 64 bits, sign-extended from the
// descriptor's 32: the difference shows in the row for a type with bit 31
// set, while the allocation takes the 32-bit type either way (and the map
// refuses a type it does not know, which ends the registration).
TEST_F(RuntimeMmioLibrary, TypeFromTheMapIsStoredSignExtended) {
  struct {
    EFI_GCD_MEMORY_TYPE Type;
    uint64_t Stored;
    EFI_STATUS Status;
  } Cases[] = {
      {Reserved, Reserved, EFI_SUCCESS},
      {0x7FFFFFFF, 0x7FFFFFFF, EFI_INVALID_PARAMETER},
      {0x80000000, 0xFFFFFFFF80000000ULL, EFI_INVALID_PARAMETER},
      {0xFFFFFFFD, 0xFFFFFFFFFFFFFFFDULL, EFI_INVALID_PARAMETER},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << std::hex << Case.Type);
    // A failed registration leaves earlier calls and map changes behind, so the cases do not share
    // a simulator. The globals have to follow to the new one before the call.
    sim::Firmware Fresh;
    Fresh.Activate();
    SystemTable = Fresh.SystemTable();
    BootServices = Fresh.BootServices();
    mDxeServices = nullptr;
    // The case before has stored its own type in row 0; starting from it would hide a run that
    // stored nothing.
    std::memcpy(mRuntimeMmioTable, SavedTable_, sizeof(SavedTable_));
    Fresh.Gcd().PresetRange(Windows[0].Base, Windows[0].Length, Case.Type, Caps);
    EXPECT_EQ(RegisterRuntimeMmio(Fresh.Protocols().ImageHandle()), Case.Status);
    EXPECT_EQ(mRuntimeMmioTable[0].GcdType, Case.Stored);
    std::vector<sim::LoggedCall> Allocations = Fresh.CallLog().CallsOf("AllocateMemorySpace");
    ASSERT_FALSE(Allocations.empty());
    // The stored value and the passed value part at bit 31: for 0x80000000 the row holds
    // 0xFFFFFFFF80000000, while the service receives 0x80000000.
    EXPECT_EQ(Allocations[0].Arg(1), uint64_t(Case.Type)) << "the 32-bit type";
  }
  Fw.Activate();
}

// Reserved is in the map, but the foreign owner ends the work on this row before the type is taken
// over. Compare TypeFoundInTheMapOverwritesTheRow, where the same preset without an owner changes
// the row.
TEST_F(RuntimeMmioLibrary, WindowOwnedByAnotherKeepsTheRowType) {
  Fw.Gcd().PresetRange(Windows[4].Base, Windows[4].Length, Reserved, Caps);
  Fw.Gcd().PresetOwner(Windows[4].Base, Windows[4].Length, Fw.Protocols().NewImageHandle("Other"));
  EXPECT_EQ(RegisterRuntimeMmio(Image()), EFI_SUCCESS);
  EXPECT_EQ(mRuntimeMmioTable[4].GcdType, uint64_t(Mmio));
}

TEST_F(RuntimeMmioLibrary, FailedDescriptorQueryKeepsTheRowType) {
  Fw.Gcd().PresetRange(Windows[5].Base, Windows[5].Length, Reserved, Caps);
  // The sixth query is that of row 5. The preset type differs from the table's on purpose, so that
  // a row updated despite the failure would be noticed.
  Fw.CallLog().FailCall(platform::Service::GetMemorySpaceDescriptor, 6, EFI_NOT_FOUND);
  EXPECT_EQ(RegisterRuntimeMmio(Image()), EFI_SUCCESS);
  EXPECT_EQ(mRuntimeMmioTable[5].GcdType, uint64_t(Mmio));
  EXPECT_EQ(Fw.Gcd().Find(Windows[5].Base)->ImageHandle, nullptr);
}

// A retry does not replace the status of the first try, and each row overwrites the status of the
// one before. The result therefore reflects the first try of row 11 and says nothing about earlier
// rows.
TEST_F(RuntimeMmioLibrary, StatusIsThatOfTheLastRowsFirstTry) {
  // Walk settings are calls 1..3; row R's first try is call 4 + R.
  struct {
    const char *Name;
    std::vector<uint64_t> Failing;
    EFI_STATUS Expected;
  } Cases[] = {
      {"nothing fails", {}, EFI_SUCCESS},
      {"row 10 fails", {14}, EFI_SUCCESS},
      {"last row fails, retry succeeds", {15}, EFI_DEVICE_ERROR},
      {"last row and its retry fail", {15, 16}, EFI_DEVICE_ERROR},
      {"walk settings fail", {1, 2, 3}, EFI_SUCCESS},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    sim::Firmware Local;
    SystemTable = Local.SystemTable();
    BootServices = Local.BootServices();
    mDxeServices = nullptr;
    // Puts back the original rows, as the window table is global and outlives the simulator of the
    // case.
    std::memcpy(mRuntimeMmioTable, SavedTable_, sizeof(mRuntimeMmioTable));
    for (uint64_t Serial : Case.Failing)
      Local.CallLog().FailCall(platform::Service::SetMemorySpaceAttributes, Serial,
                               EFI_DEVICE_ERROR);
    EXPECT_EQ(RegisterRuntimeMmio(Local.Protocols().ImageHandle()), Case.Expected);
    EXPECT_TRUE(Local.Errors().empty());
  }
  // The simulator of the last case is gone after the loop, so the globals are pointed back at the
  // fixture's own, which is still alive.
  SystemTable = Fw.SystemTable();
  BootServices = Fw.BootServices();
}

// A row whose attributes hold write-protect and cache bits, its first
// setting refused: the retry clears exactly the cacheability mask 0x100F
// (WP included) and adds UC only when every row asks for UC.
TEST_F(RuntimeMmioLibrary, RetryClearsTheWholeCacheabilityMask) {
  constexpr size_t Row = 3;
  struct {
    const char *Name;
    uint64_t Attributes;
    uint64_t FirstTry; // serial of the row's first SetMemorySpaceAttributes
    uint64_t Retry;
  } Cases[] = {
      // With UC in every row the span walk makes its three settings first.
      {"RT WP WT UC", EFI_MEMORY_RUNTIME | EFI_MEMORY_WP | EFI_MEMORY_WT | EFI_MEMORY_UC, 4 + Row,
       EFI_MEMORY_RUNTIME | EFI_MEMORY_UC},
      {"RT WP WC WB UC",
       EFI_MEMORY_RUNTIME | EFI_MEMORY_WP | EFI_MEMORY_WC | EFI_MEMORY_WB | EFI_MEMORY_UC, 4 + Row,
       EFI_MEMORY_RUNTIME | EFI_MEMORY_UC},
      // Without UC in this row there is no walk and no UC to add.
      {"RT WP WB", EFI_MEMORY_RUNTIME | EFI_MEMORY_WP | EFI_MEMORY_WB, 1 + Row, EFI_MEMORY_RUNTIME},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    sim::Firmware Local;
    SystemTable = Local.SystemTable();
    BootServices = Local.BootServices();
    mDxeServices = nullptr;
    std::memcpy(mRuntimeMmioTable, SavedTable_, sizeof(mRuntimeMmioTable));
    // One changed row is enough to affect the whole run: without UC here the walk is left out, and
    // the row's first try moves from call 7 to call 4.
    mRuntimeMmioTable[Row].Attributes = Case.Attributes;
    Local.CallLog().FailCall(platform::Service::SetMemorySpaceAttributes, Case.FirstTry,
                             EFI_UNSUPPORTED);
    // The calls are the point here; StatusIsThatOfTheLastRowsFirstTry holds the status.
    (VOID) RegisterRuntimeMmio(Local.Protocols().ImageHandle());
    const std::vector<sim::LoggedCall> Settings =
        Local.CallLog().CallsOf(platform::Service::SetMemorySpaceAttributes);
    ASSERT_GT(Settings.size(), Case.FirstTry);
    const sim::LoggedCall &First = Settings[Case.FirstTry - 1];
    const sim::LoggedCall &Retry = Settings[Case.FirstTry];
    // Guards the serial arithmetic: if the walk made a different number of settings, the injected
    // failure would hit another call and the checks below would compare the wrong ones.
    ASSERT_TRUE(First.Injected);
    EXPECT_EQ(First.Arg(0), Windows[Row].Base);
    EXPECT_EQ(First.Arg(2), Case.Attributes);
    EXPECT_EQ(Retry.Arg(0), Windows[Row].Base);
    EXPECT_EQ(Retry.Arg(1), Windows[Row].Length);
    EXPECT_EQ(Retry.Arg(2), Case.Retry) << std::hex << "retry attributes 0x" << Retry.Arg(2);
    EXPECT_EQ(Settings[Case.FirstTry + 1].Arg(0), Windows[Row + 1].Base) << "one retry only";
    EXPECT_TRUE(Local.Errors().empty());
  }
  SystemTable = Fw.SystemTable();
  BootServices = Fw.BootServices();
}

// The scenario test with the same failure sees a successful entry; here the registration itself
// hands the allocation's status to its caller. Six adds and no settings confirm that it stopped at
// row 5.
TEST_F(RuntimeMmioLibrary, FailedAllocationStatusIsReturned) {
  Fw.CallLog().FailCall(platform::Service::AllocateMemorySpace, 6, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(RegisterRuntimeMmio(Image()), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Fw.CallLog().CallCount("AddMemorySpace"), 6u);
  EXPECT_EQ(Fw.CallLog().CallCount("SetMemorySpaceAttributes"), 0u);
}

TEST_F(RuntimeMmioLibrary, AllocationRefusedByTheMapIsReturned) {
  // Only the first page of row 0 in the map as MMIO: the add is refused, the
  // allocation of the whole window meets non-existent space and fails.
  Fw.Gcd().PresetRange(Windows[0].Base, 0x1000, Mmio, Caps);
  // The query finds MMIO without an owner at the window's base, so the allocation is tried, but it
  // asks for 0x5000 bytes where 0x1000 exist. As with an injected failure, it ends the run at that
  // row.
  EXPECT_EQ(RegisterRuntimeMmio(Image()), EFI_NOT_FOUND);
  EXPECT_EQ(Fw.CallLog().CallCount("AddMemorySpace"), 1u);
  EXPECT_EQ(Fw.CallLog().CallCount("SetMemorySpaceAttributes"), 0u);
}

// The check comes before the lookup and before any service call, so neither the log nor the cached
// pointer changes.
TEST_F(RuntimeMmioLibrary, WithoutSystemTableNothingIsDone) {
  SystemTable = nullptr;
  EXPECT_EQ(RegisterRuntimeMmio(Image()), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Fw.CallLog().Calls().empty());
  EXPECT_EQ(mDxeServices, nullptr);
}

// A failed lookup must not be remembered. The same firmware is asked three times, and the third
// call succeeds once the entry is there.
TEST_F(RuntimeMmioLibrary, MissingDxeServicesIsLookedUpAgainLater) {
  const sim::DxeServicesEntry Entries[] = {sim::DxeServicesEntry::Absent,
                                           sim::DxeServicesEntry::NullPointer};
  for (sim::DxeServicesEntry Entry : Entries) {
    SCOPED_TRACE(static_cast<int>(Entry));
    mDxeServices = nullptr;
    Fw.SetDxeServicesEntry(Entry);
    // This status tells a missing services table apart from the missing system table, which gives
    // EFI_INVALID_PARAMETER.
    EXPECT_EQ(RegisterRuntimeMmio(Image()), EFI_NOT_AVAILABLE_YET);
    EXPECT_EQ(mDxeServices, nullptr);
    EXPECT_TRUE(Fw.CallLog().Calls().empty());
  }
  Fw.SetDxeServicesEntry(sim::DxeServicesEntry::Present);
  EXPECT_EQ(RegisterRuntimeMmio(Image()), EFI_SUCCESS);
  EXPECT_EQ(mDxeServices, Fw.DxeServices());
  EXPECT_EQ(Fw.CallLog().CallCount("AllocateMemorySpace"), 12u);
}

// A DXE services table whose descriptor for the hole does not reach past the
// walk's start; everything else goes to the simulator. A walk that kept
// asking is cut off with an error after a few queries, so it fails the test
// instead of hanging it.
EFI_DXE_SERVICES *RealDxe = nullptr;
unsigned HoleQueries = 0;
NODISCARD EFI_STATUS EFIAPI StuckDescriptor(EFI_PHYSICAL_ADDRESS Base,
                                            EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor) {
  // The counter moves only for queries at the hole, because the left side is tested first. Eight
  // of them are answered and the ninth fails. The row queries never use this address and so do not
  // count.
  if (Base == HoleBase && ++HoleQueries > 8) return EFI_NOT_FOUND;
  // Forwarding keeps the query in the simulator's log, where WalkCalls looks for it.
  EFI_STATUS Status = RealDxe->GetMemorySpaceDescriptor(Base, Descriptor);
  if (Base == HoleBase && !EFI_ERROR(Status)) {
    // Base plus length is 0xFEDC2000 + 0xE000 = 0xFEDD0000, exactly the address asked for, so a
    // walk that moves on to the end of the descriptor would stay in place.
    Descriptor->BaseAddress = SpanBase;
    Descriptor->Length = HoleBase - SpanBase; // ends where the walk stands
  }
  return Status;
}

TEST_F(RuntimeMmioLibrary, DescriptorThatDoesNotAdvanceEndsTheWalk) {
  // A copy, so that one entry can be replaced while the simulator's own table stays intact for
  // forwarding.
  EFI_DXE_SERVICES Stuck = *Fw.DxeServices();
  Stuck.GetMemorySpaceDescriptor = StuckDescriptor;
  RealDxe = Fw.DxeServices();
  HoleQueries = 0;
  // With the pointer already set, the registration uses it and does not search the configuration
  // table, which would find the real services.
  mDxeServices = &Stuck; // the cached table
  EXPECT_EQ(RegisterRuntimeMmio(Image()), EFI_SUCCESS);
  // Stuck is a local of this test, so the global must not keep its address.
  mDxeServices = nullptr;
  RealDxe = nullptr;
  std::vector<Expected> Walk;
  for (const sim::LoggedCall &Call : WalkCalls(DxeCalls(Fw.CallLog().Calls())))
    Walk.push_back(Shape({Call})[0]);
  // One query at the hole, no setting for it and nothing after it: the walk stops at the first
  // descriptor that brings no progress. Rows 10 and 11 get no UC from the walk.
  EXPECT_EQ(Walk, (std::vector<Expected>{
                      {"GetMemorySpaceDescriptor", {SpanBase}},
                      {"SetMemorySpaceAttributes", {SpanBase, HoleBase - SpanBase, EFI_MEMORY_UC}},
                      {"GetMemorySpaceDescriptor", {HoleBase}},
                  }));
  // The window step still runs over all twelve rows.
  EXPECT_EQ(Fw.CallLog().CallCount("SetMemorySpaceAttributes"), 1u + 12u);
  // Rows 10 and 11 still end with the right attributes, because the window step sets UC together
  // with RUNTIME and does not depend on the walk having reached them.
  ExpectWindowsAttributed(Fw.Gcd());
}

} // namespace
