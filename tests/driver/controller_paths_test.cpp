// The controller paths handed to the controller-list protocol by the loaded
// image: at once, on the protocol's arrival, never, and with the publication's
// allocations failing. After each run the pool holds the policy record and
// what was handed over, nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/driver/scenario_checks.h"
#include "tests/testing/driver_harness.h"

namespace {

using scenario::AllAtTpl;
using scenario::CallsFor;
using scenario::ControllerPath;
using scenario::CreatedEvent;
using scenario::EventArg;
using scenario::HasGuid;
using scenario::Names;
using scenario::OnlyPolicyRecordLive;
using testing_env::DriverRun;
using testing_env::DriverScenarioTest;

class ControllerPathsScenario : public DriverScenarioTest {};

constexpr int NullPath = -1;

// Rows: the table row whose path each record holds, in list order, or NullPath.
void ExpectRecords(const sim::AdoptedControllerList &List, const std::vector<int> &Rows) {
  EXPECT_EQ(List.Count, Rows.size());
  ASSERT_EQ(List.Records.size(), Rows.size());
  for (size_t Index = 0; Index < Rows.size(); Index++) {
    SCOPED_TRACE("record " + std::to_string(Index));
    const sim::AdoptedController &Record = List.Records[Index];
    EXPECT_EQ(Record.Kind, 0x40);
    EXPECT_EQ(Record.Reserved, 0u);
    EXPECT_EQ(Record.Unwritten, std::vector<uint8_t>(7, scenario::PoolFill));
    if (Rows[Index] == NullPath) {
      EXPECT_EQ(Record.DevicePathAddress, 0u);
    } else {
      EXPECT_TRUE(Record.DevicePathValid);
      EXPECT_EQ(Record.DevicePath, ControllerPath(static_cast<size_t>(Rows[Index])));
    }
  }
}

// The last table calls, as many as were made after the entry.
std::vector<sim::LoggedCall> CallsAfterEntry(const DriverRun &Run) {
  size_t Count = Run.CallSequenceAfterEntry().size();
  return scenario::CallsSince(Run.Fw(), Run.Fw().CallLog().Calls().size() - Count);
}

// The successful AllocatePool whose block is at Address; the last one, as a
// freed block's address may come back.
const sim::LoggedCall *AllocationOf(const std::vector<sim::LoggedCall> &Calls, uint64_t Address) {
  const sim::LoggedCall *Found = nullptr;
  for (const sim::LoggedCall &Call : Calls) {
    if (Call.Service == "AllocatePool" && !Call.Outputs.empty() && Call.Outputs[0] == Address)
      Found = &Call;
  }
  return Found;
}

TEST_F(ControllerPathsScenario, PresentControllerListIsFilledBeforeTheEntryReturns) {
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  // Written by the entry itself: nothing ran after it.
  EXPECT_TRUE(Driver.CallSequenceAfterEntry().empty());
  EXPECT_TRUE(Driver.Fw().Board().ControllerListWritten());
  EXPECT_TRUE(Driver.Fw().Board().ControllerListUntouched());
  EXPECT_TRUE(Driver.Fw().Protocols().RegistrationsFor(gControllerListProtocolGuid).empty());
  EXPECT_EQ(Driver.EntryCallsOf("CreateEvent").size(), 1u); // the PCI I/O one
  EXPECT_TRUE(Driver.EntryCallsOf("CloseEvent").empty());
  std::vector<sim::LoggedCall> Lookups =
      CallsFor(Driver.EntryCalls(), "LocateProtocol", gControllerListProtocolGuid);
  ASSERT_EQ(Lookups.size(), 2u);
  for (const sim::LoggedCall &Lookup : Lookups) {
    EXPECT_EQ(Lookup.Status, EFI_SUCCESS);
  }

  std::vector<uint8_t> Interface = Driver.Fw().Board().ControllerListBytes();
  EXPECT_EQ(Interface[8], 2);
  sim::AdoptedControllerList List = Driver.Fw().Board().AdoptControllerList();
  EXPECT_TRUE(List.Ok) << (List.Problems.empty() ? "" : List.Problems[0]);
  ExpectRecords(List, {0, 1});
  uint64_t ListField = 0;
  std::memcpy(&ListField, Interface.data() + 16, 8);
  EXPECT_EQ(ListField, List.ListAddress);

  // The list holds two pointers, each record is 24 bytes, all boot-services data.
  std::vector<sim::LoggedCall> Entry = Driver.EntryCalls();
  const sim::LoggedCall *ListAllocation = AllocationOf(Entry, List.ListAddress);
  ASSERT_NE(ListAllocation, nullptr);
  EXPECT_EQ(ListAllocation->Arg(0), EfiBootServicesData);
  EXPECT_EQ(ListAllocation->Arg(1), 16u);
  for (const sim::AdoptedController &Record : List.Records) {
    const sim::LoggedCall *RecordAllocation = AllocationOf(Entry, Record.Address);
    ASSERT_NE(RecordAllocation, nullptr);
    EXPECT_EQ(RecordAllocation->Arg(0), EfiBootServicesData);
    EXPECT_EQ(RecordAllocation->Arg(1), 24u);
  }
  EXPECT_TRUE(OnlyPolicyRecordLive(Driver));

  Driver.PlayBootEvents();
  EXPECT_EQ(Driver.Fw().Board().ControllerListBytes(), Interface);
}

TEST_F(ControllerPathsScenario, LateControllerListIsFilledOnArrival) {
  Driver.Late(sim::BootProtocol::ControllerList);
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);

  // The entry converted nothing: it left a notification as its last act.
  std::vector<sim::LoggedCall> Entry = Driver.EntryCalls();
  EXPECT_EQ(Driver.EntryCallsOf("AllocatePool").size(), 1u); // the policy record
  ASSERT_GE(Entry.size(), 3u);
  std::vector<sim::LoggedCall> Tail(Entry.end() - 3, Entry.end());
  ASSERT_EQ(Names(Tail),
            std::vector<std::string>({"LocateProtocol", "CreateEvent", "RegisterProtocolNotify"}));
  EXPECT_TRUE(HasGuid(Tail[0], 0, gControllerListProtocolGuid));
  EXPECT_NE(Tail[0].Status, EFI_SUCCESS);
  EXPECT_EQ(Tail[1].Arg(0), EVT_NOTIFY_SIGNAL);
  EXPECT_EQ(Tail[1].Arg(1), TPL_CALLBACK);
  EXPECT_EQ(Tail[1].Arg(3), 0u);
  EXPECT_TRUE(Driver.Image().Contains(reinterpret_cast<const void *>(Tail[1].Arg(2))));
  EFI_EVENT Event = CreatedEvent(Tail[1]);
  EXPECT_TRUE(HasGuid(Tail[2], 0, gControllerListProtocolGuid));
  EXPECT_EQ(EventArg(Tail[2], 1), Event);

  std::vector<sim::LoggedCall> Arrival = CallsAfterEntry(Driver);
  ASSERT_GE(Arrival.size(), 3u);
  EXPECT_EQ(Arrival.front().Service, "GetPtr");
  EXPECT_EQ(Arrival[1].Service, "LocateProtocol");
  EXPECT_TRUE(HasGuid(Arrival[1], 0, gControllerListProtocolGuid));
  EXPECT_EQ(Arrival.back().Service, "CloseEvent");
  EXPECT_EQ(EventArg(Arrival.back()), Event);
  EXPECT_TRUE(AllAtTpl(Arrival, TPL_CALLBACK));
  EXPECT_TRUE(Driver.Fw().Events().Find(Event)->Closed);
  EXPECT_TRUE(Driver.Fw().Protocols().RegistrationsFor(gControllerListProtocolGuid).at(0)->Removed);

  EXPECT_TRUE(Driver.Fw().Board().ControllerListUntouched());
  sim::AdoptedControllerList List = Driver.Fw().Board().AdoptControllerList();
  EXPECT_TRUE(List.Ok) << (List.Problems.empty() ? "" : List.Problems[0]);
  ExpectRecords(List, {0, 1});
  EXPECT_TRUE(OnlyPolicyRecordLive(Driver));

  // One publication only: a second instance is left as it came.
  size_t Before = Driver.Fw().CallLog().Calls().size();
  Driver.Fw().Board().InstallControllerList();
  EXPECT_EQ(Driver.Fw().CallLog().Calls().size(), Before);
  EXPECT_FALSE(Driver.Fw().Board().ControllerListWritten(1));
  EXPECT_TRUE(Driver.Fw().Board().ControllerListUntouched(1));
}

// The arrival signals the notification, but the driver's lookup misses the
// protocol: nothing is published, and the closed notification never acts again.
TEST_F(ControllerPathsScenario, ControllerListNotFoundAtItsSignalIsNeverPublished) {
  Driver.Without(sim::BootProtocol::ControllerList);
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  EFI_EVENT Event = CreatedEvent(Driver.EntryCallsOf("CreateEvent").at(1));

  Driver.Fw().CallLog().FailCall(platform::Service::LocateProtocol,
                                 Driver.Fw().CallLog().CallCount("LocateProtocol") + 1,
                                 EFI_NOT_FOUND);
  size_t From = Driver.Fw().CallLog().Calls().size();
  Driver.Fw().Board().InstallControllerList();
  std::vector<sim::LoggedCall> Calls = scenario::CallsSince(Driver.Fw(), From);
  ASSERT_EQ(Names(Calls), std::vector<std::string>({"GetPtr", "LocateProtocol", "CloseEvent"}));
  EXPECT_TRUE(Calls[1].Injected);
  EXPECT_TRUE(HasGuid(Calls[1], 0, gControllerListProtocolGuid));
  EXPECT_EQ(EventArg(Calls[2]), Event);
  EXPECT_TRUE(AllAtTpl(Calls, TPL_CALLBACK));
  EXPECT_TRUE(Driver.Fw().Events().Find(Event)->Closed);

  From = Driver.Fw().CallLog().Calls().size();
  Driver.Fw().Board().InstallControllerList();
  EXPECT_EQ(Driver.Fw().CallLog().Calls().size(), From);
  for (size_t Index = 0; Index < 2; Index++) {
    SCOPED_TRACE("instance " + std::to_string(Index));
    EXPECT_FALSE(Driver.Fw().Board().ControllerListWritten(Index));
    EXPECT_TRUE(Driver.Fw().Board().ControllerListUntouched(Index));
  }
  EXPECT_TRUE(OnlyPolicyRecordLive(Driver));
}

// GetPtr failing at the publication: no row is the board's, and an empty
// list is handed over without a path being converted.
TEST_F(ControllerPathsScenario, BoardNameMissingAtPublicationGivesAnEmptyList) {
  // Calls 1 to 5 are the gate's and the four board hooks'.
  Driver.Fw().CallLog().FailCall(platform::Service::GetPtr, 6, EFI_NOT_FOUND);
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  std::vector<sim::LoggedCall> Entry = Driver.EntryCalls();
  size_t Failed = 0;
  while (Failed < Entry.size() && !Entry[Failed].Injected)
    Failed++;
  ASSERT_LT(Failed, Entry.size());
  std::vector<sim::LoggedCall> After(Entry.begin() + Failed + 1, Entry.end());
  ASSERT_EQ(Names(After), std::vector<std::string>({"LocateProtocol", "AllocatePool"}));
  EXPECT_TRUE(HasGuid(After[0], 0, gControllerListProtocolGuid));
  EXPECT_EQ(After[1].Arg(1), 0u);

  const CONTROLLER_LIST_PROTOCOL *Interface = Driver.Fw().Board().ControllerListInterface();
  ASSERT_NE(Interface, nullptr);
  EXPECT_EQ(Interface->ControllerCount, 0);
  ASSERT_FALSE(After[1].Outputs.empty());
  EXPECT_EQ(reinterpret_cast<uint64_t>(Interface->ControllerList), After[1].Outputs[0]);
  EXPECT_TRUE(Driver.Fw().Board().ControllerListUntouched());
  std::vector<sim::PoolBlock> Left = scenario::BlocksBesidesPolicy(Driver);
  ASSERT_EQ(Left.size(), 1u);
  EXPECT_EQ(Left[0].Address, static_cast<const void *>(Interface->ControllerList));
}

enum class FailedBlock { List, Record0, Record1, FirstPathAllocation };

struct PublicationAllocationCase {
  const char *Label;
  FailedBlock Block;
  std::vector<int> Rows; // what the records hold, as in ExpectRecords
  bool ListHandedOver;   // the list pointer written is a live block
};

// The pool serial of the block that each case fails, from a run where none fails.
uint64_t SerialToFail(FailedBlock Block, DriverRun &Reference) {
  std::vector<sim::LoggedCall> Calls = Reference.EntryCalls();
  if (Block == FailedBlock::FirstPathAllocation) {
    std::vector<sim::LoggedCall> Lookups =
        CallsFor(Calls, "LocateProtocol", gControllerListProtocolGuid);
    EXPECT_EQ(Lookups.size(), 2u);
    // The first allocation after the publication's own lookup of the protocol.
    bool Seen = false;
    for (const sim::LoggedCall &Call : Calls) {
      if (Call.Service == "LocateProtocol" && Call.ServiceSerial == Lookups.back().ServiceSerial)
        Seen = true;
      if (Seen && Call.Service == "AllocatePool") return Call.ServiceSerial;
    }
    return 0;
  }
  sim::AdoptedControllerList List = Reference.Fw().Board().AdoptControllerList();
  uint64_t Address = List.ListAddress;
  if (Block != FailedBlock::List) {
    size_t Index = Block == FailedBlock::Record0 ? 0 : 1;
    if (List.Records.size() <= Index) return 0;
    Address = List.Records[Index].Address;
  }
  const sim::LoggedCall *Allocation = AllocationOf(Calls, Address);
  return Allocation == nullptr ? 0 : Allocation->ServiceSerial;
}

TEST(DriverControllerPaths, AllocationFailuresPublishWhatWasMadeAndLeakNothing) {
  const PublicationAllocationCase Cases[] = {
      {"list", FailedBlock::List, {}, false},
      {"first record", FailedBlock::Record0, {}, true},
      {"second record", FailedBlock::Record1, {0}, true},
      // The first path's conversion fails: its record is made with no path.
      {"first path's conversion", FailedBlock::FirstPathAllocation, {NullPath, 1}, true},
  };
  for (const PublicationAllocationCase &Case : Cases) {
    SCOPED_TRACE(Case.Label);
    DriverRun Reference;
    ASSERT_EQ(Reference.Run(), EFI_SUCCESS);
    // Every pool allocation is an AllocatePool call, so the two serials agree.
    ASSERT_EQ(Reference.Fw().Pool().Allocations(),
              Reference.Fw().CallLog().CallCount("AllocatePool"));
    uint64_t Serial = SerialToFail(Case.Block, Reference);
    ASSERT_NE(Serial, 0u);

    DriverRun Run;
    Run.Fw().Pool().FailAllocation(Serial);
    ASSERT_EQ(Run.Run(), EFI_SUCCESS);
    EXPECT_EQ(Run.Fw().Pool().FailedAllocations(), 1u);
    EXPECT_TRUE(Run.Fw().Errors().empty());
    EXPECT_TRUE(Run.Fw().Board().ControllerListWritten());
    EXPECT_TRUE(Run.Fw().Board().ControllerListUntouched());

    const CONTROLLER_LIST_PROTOCOL *Interface = Run.Fw().Board().ControllerListInterface();
    ASSERT_NE(Interface, nullptr);
    EXPECT_EQ(Interface->ControllerCount, Case.Rows.size());
    const void *ListBlock = Interface->ControllerList;
    EXPECT_EQ(ListBlock != nullptr, Case.ListHandedOver);

    sim::AdoptedControllerList List = Run.Fw().Board().AdoptControllerList();
    ExpectRecords(List, Case.Rows);
    // A list of no records is handed over all the same: the producer takes it.
    EXPECT_TRUE(OnlyPolicyRecordLive(Run));
  }
}

struct OtherBoardCase {
  std::u16string Board;
  sim::Arrival Arrival;
};

TEST(DriverControllerPaths, OtherBoardsNeverPublish) {
  const OtherBoardCase Cases[] = {
      {u"Pelquin", sim::Arrival::BeforeEntry},
      {u"Pelquin", sim::Arrival::AfterEntry},
      {u"kelvra", sim::Arrival::BeforeEntry},
      {u"kelvra", sim::Arrival::AfterEntry},
  };
  for (const OtherBoardCase &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Board.begin(), Case.Board.end()) +
                 (Case.Arrival == sim::Arrival::AfterEntry ? ", late" : ", present"));
    DriverRun Run;
    Run.Setup().BoardName = Case.Board;
    Run.Setup().Arrivals[sim::BootProtocol::ControllerList] = Case.Arrival;
    ASSERT_EQ(Run.Run(), EFI_SUCCESS);
    Run.PlayBootEvents();
    EXPECT_FALSE(Run.Fw().Board().ControllerListWritten());
    EXPECT_TRUE(Run.Fw().Board().ControllerListUntouched());
    EXPECT_TRUE(CallsFor(Run.Fw().CallLog().Calls(), "LocateProtocol", gControllerListProtocolGuid)
                    .empty());
    EXPECT_TRUE(Run.Fw().Protocols().RegistrationsFor(gControllerListProtocolGuid).empty());
    EXPECT_EQ(Run.Fw().Pool().LiveCount(), 0u);
    EXPECT_TRUE(Run.Fw().Errors().empty());
  }
}

} // namespace
