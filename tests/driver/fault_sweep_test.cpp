// Every allocation and every firmware call of a whole boot of the driver
// image, failed one at a time: the entry's status, what the driver did and
// left undone, the events left open and the pool left allocated must all be
// those that the driver's failure rules give for that call.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/driver/fault_sweep_plan.h"

namespace {

using fault_sweep::CallSite;
using fault_sweep::Expected;
using fault_sweep::Scenario;
using fault_sweep::Site;
using testing_env::DriverRun;

// The error bit makes EFI_ERROR true for this value, as for the other statuses in the table below.
// It goes in the GetVariable row.
constexpr EFI_STATUS SecurityViolation = EFI_ERROR_BIT | 26;

// The two boards take opposite sides of both switches, so between them the sweep covers the direct
// path and the notification path of the controller list and of the awaited protocol. Name also
// becomes the suffix of the test name, which gtest requires to be unique and made of letters,
// digits or underscores.
const Scenario Scenarios[] = {
    {"AllPresent", false, false},
    {"ControllerListLateAwaitedAbsent", true, true},
};

// What each service the driver calls may return when it fails.
const std::map<std::string, std::vector<EFI_STATUS>> &FailureStatuses() {
  // Shared by the four memory space services in the table.
  static const std::vector<EFI_STATUS> Gcd = {EFI_ACCESS_DENIED, EFI_NOT_FOUND, EFI_UNSUPPORTED,
                                              EFI_INVALID_PARAMETER, EFI_OUT_OF_RESOURCES};
  // Keyed by the service name as the call log spells it. EachCallFailingWithEachStatus boots once
  // per status, so a GetVariable call costs four boots. When the driver starts to call another
  // service, it needs a row here or the sweep reports it.
  static const std::map<std::string, std::vector<EFI_STATUS>> Table = {
      {"AllocatePool", {EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER}},
      {"FreePool", {EFI_INVALID_PARAMETER}},
      {"LocateProtocol", {EFI_NOT_FOUND, EFI_INVALID_PARAMETER}},
      {"CreateEvent", {EFI_INVALID_PARAMETER, EFI_OUT_OF_RESOURCES}},
      {"CreateEventEx", {EFI_INVALID_PARAMETER, EFI_OUT_OF_RESOURCES}},
      {"RegisterProtocolNotify", {EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER}},
      {"CloseEvent", {EFI_INVALID_PARAMETER}},
      {"GetVariable", {EFI_NOT_FOUND, EFI_BUFFER_TOO_SMALL, EFI_DEVICE_ERROR, SecurityViolation}},
      {"AddMemorySpace", Gcd},
      {"AllocateMemorySpace", Gcd},
      {"SetMemorySpaceAttributes", Gcd},
      {"GetMemorySpaceDescriptor", Gcd},
      {"ReportStatusCode", {EFI_DEVICE_ERROR}},
      {"DisablePorts", {EFI_DEVICE_ERROR}},
      // A failed GetPtr gives null, whatever the status.
      {"GetPtr", {EFI_NOT_FOUND}},
  };
  // The map is a function-local static returned by reference, so find() and end() taken from two
  // separate calls belong to the same map and can be compared.
  return Table;
}

// Statuses are compared as text so that a mismatch prints in hex instead of as a long decimal
// number.
std::string StatusText(EFI_STATUS Status) {
  // Room for "0x", up to 16 hex digits and the terminator: 19 characters at most.
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Status));
  return Text;
}

// One case of the sweep: the call to fail, the status it returns, and the place where the fault is
// armed. A default Fault has the kind None, which stands for a boot without a fault.
struct Injection {
  CallSite Fault;
  EFI_STATUS Status = EFI_SUCCESS;
  bool ThroughPool = false; // Pool().FailAllocation instead of FailCall
};

std::string Describe(const Injection &Case) {
  // The kind is tested before anything else because the extra round of the allocation sweep fills
  // in a service and a serial but still has the kind None.
  if (Case.Fault.Kind == Site::None) return "no fault";
  return fault_sweep::Describe(Case.Fault) + (Case.ThroughPool ? " failed by the pool" : "") +
         " -> " + StatusText(Case.Status);
}

// The bytes of the policy record that the driver writes: byte 16,
// PortEnable[0..7], DefaultPolicy. The scenarios' Setup turns ports off.
std::vector<uint8_t> ExpectedPolicyBytes(const Expected &Outcome) {
  // No record was allocated, so there are no bytes to compare and the harness must return an empty
  // vector too.
  if (!Outcome.HasPolicy) return {};
  // The defaults of a record that Setup did not reach: byte 16 is 0, the eight ports are on and
  // DefaultPolicy is 1.
  if (!Outcome.SetupApplied) return {0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // Read in order: byte 16 is 0, PortEnable is 0, 0, 1, 1, 1, 1, 0, 0 and DefaultPolicy is 0.
  // Ports 0, 1, 6 and 7 follow Setup, while entries 2 to 5 keep their default of 1.
  return {0, 0, 0, 1, 1, 1, 1, 0, 0, 0};
}

// Plays one boot with one fault and compares it with the plan's outcome. An object serves a single
// boot: the simulated firmware, its log and its serials belong to Run_. It keeps references to the
// board and the case, so both must outlive it.
class FaultedBoot {
public:
  FaultedBoot(const Scenario &Board, const Injection &Case)
      : Board_(Board), Case_(Case),
        Expect_(fault_sweep::ExpectedOutcome(Board, Case.Fault, Case.Status)) {}

  // The fault has to be armed before Run(), since most serials belong to the entry. The open
  // events are compared twice, because the boot events close some of those that the entry leaves
  // open. An ASSERT that fails inside a helper ends that helper alone, and the checks after it
  // still run.
  void RunAndCheck() {
    fault_sweep::PrepareRun(Run_, Board_);
    Inject();
    EXPECT_EQ(StatusText(Run_.Run()), StatusText(Expect_.Entry)) << "entry status";
    CheckEntryEnd();
    EXPECT_EQ(fault_sweep::OpenImageEventRoles(Run_), Expect_.OpenAfterRun)
        << "events open once the entry (and the late installs) are done";
    Run_.PlayBootEvents();
    // Checked after the boot events, since the failing call may be one that a notification makes.
    CheckFaultHit();
    CheckSequence();
    EXPECT_EQ(fault_sweep::OpenImageEventRoles(Run_), Expect_.OpenAfterBoot)
        << "events open after the boot events";
    CheckControllerList();
    // Must follow CheckControllerList, which fills Adopted_ and lets the producer take over the
    // list.
    CheckPoolLeftovers();
    for (const std::string &Error : Run_.Fw().Errors())
      ADD_FAILURE() << "simulator: " << Error;
  }

private:
  void Inject() {
    if (Case_.Fault.Kind == Site::None) return;
    if (Case_.ThroughPool) {
      // The pool counts allocations by itself and takes no status here; Case_.Status then serves
      // the plan and the trace text.
      Run_.Fw().Pool().FailAllocation(Case_.Fault.Serial);
    } else {
      // The serial counts the calls of this one service, so service and serial together name a
      // single call of the boot.
      Run_.Fw().CallLog().FailCall(Case_.Fault.Id, Case_.Fault.Serial, Case_.Status);
    }
  }

  // A fault that misses leaves a clean boot, and for a call whose failure is ignored that looks
  // just like the expected outcome. Without this check such a case would pass while testing
  // nothing.
  void CheckFaultHit() {
    if (Case_.Fault.Kind == Site::None) return;
    if (Case_.ThroughPool) {
      EXPECT_EQ(Run_.Fw().Pool().FailedAllocations(), 1u) << "the pool fault did not hit";
      return;
    }
    std::vector<std::string> Hit;
    for (const sim::LoggedCall &Call : Run_.Fw().CallLog().Calls()) {
      if (Call.Injected) Hit.push_back(Call.Service + " #" + std::to_string(Call.ServiceSerial));
    }
    // Comparing whole vectors catches both a fault that did not hit and a second injected call.
    EXPECT_EQ(Hit, std::vector<std::string>(
                       {Case_.Fault.Service + " #" + std::to_string(Case_.Fault.Serial)}));
  }

  // Where the entry ends early, only the closing of earlier events follows.
  void CheckEntryEnd() {
    // An empty optional means that the plan does not expect the entry to end early at this fault.
    if (!Expect_.EntryCallsAfterFault) return;
    std::vector<sim::LoggedCall> Entry = Run_.EntryCalls();
    size_t At = 0;
    // Both service and serial must match, since the entry calls services such as LocateProtocol
    // several times.
    while (At < Entry.size() && !(Entry[At].Service == Case_.Fault.Service &&
                                  Entry[At].ServiceSerial == Case_.Fault.Serial)) {
      At++;
    }
    // Without this stop a missing call would leave After empty, which would match a plan that
    // expects no further calls.
    ASSERT_LT(At, Entry.size()) << "the failing call is not one of the entry's";
    std::vector<std::string> After;
    for (size_t Index = At + 1; Index < Entry.size(); Index++)
      After.push_back(Entry[Index].Service);
    EXPECT_EQ(After, *Expect_.EntryCallsAfterFault) << "calls of the entry after the fault";
  }

  void CheckSequence() {
    if (Expect_.NothingAfterEntry) {
      EXPECT_TRUE(Run_.CallSequenceAfterEntry().empty()) << "calls after a stopped entry";
    }
    // Looked at after the boot events, so the zero counts cover the notifications as well as the
    // entry.
    if (!Expect_.GatePassed) {
      EXPECT_EQ(Run_.Fw().Pool().Allocations(), 0u) << "allocations behind a closed gate";
      EXPECT_TRUE(Run_.ImageEvents().empty()) << "events behind a closed gate";
    }
    std::vector<sim::LoggedCall> Reports = Run_.Fw().CallLog().CallsOf("ReportStatusCode");
    EXPECT_EQ(Reports.size(), Expect_.ProgressReported ? 1u : 0u) << "progress code reports";
    // The size check above does not end the function, so an empty vector must not be indexed here.
    if (!Reports.empty()) {
      EXPECT_EQ(Reports[0].Arg(1), 0x00061008u);
    }
    EXPECT_EQ(Run_.PolicyWrittenBytes(), ExpectedPolicyBytes(Expect_)) << "policy record";
    std::vector<sim::LoggedCall> Disables = Run_.Fw().CallLog().CallsOf("DisablePorts");
    EXPECT_EQ(Disables.size(), Expect_.DisablePortsCalls) << "DisablePorts calls";
    if (!Disables.empty()) {
      // Both boards switch ports 0, 1, 6 and 7 off. Their bits add up to 1 + 2 + 4 + 8 = 0x0F in
      // the first mask and 1 + 2 + 0x10 + 0x20 = 0x33 in the second.
      EXPECT_EQ(Disables[0].Arg(2), 0x0Fu);
      EXPECT_EQ(Disables[0].Arg(3), 0x33u);
    }
  }

  // Whatever failed, a published path is its row's exact bytes or null.
  void CheckRecord(const sim::AdoptedController &Got, const fault_sweep::ExpectedRecord &Want,
                   size_t Index) {
    SCOPED_TRACE("record " + std::to_string(Index));
    EXPECT_EQ(Got.Kind, 0x40);
    EXPECT_EQ(Got.Reserved, 0u);
    // Taken from the row's text and not from Want, so the next check holds a record to its own row
    // even where the plan is wrong. It relies on record N being made from row N.
    const std::vector<uint8_t> Full = fault_sweep::ExpectedControllerPath(static_cast<int>(Index));
    EXPECT_TRUE(Got.DevicePathAddress == 0 || (Got.DevicePathValid && Got.DevicePath == Full))
        << "a published path that is neither null nor the row's own";
    if (Want.NullPath) {
      EXPECT_EQ(Got.DevicePathAddress, 0u) << "a path whose conversion failed is null";
      return;
    }
    EXPECT_TRUE(Got.DevicePathValid);
    EXPECT_EQ(Got.DevicePath, Want.Path) << "the row's exact path";
  }

  void CheckControllerList() {
    // The checks below read interface 0. On the late board it has been installed by now, because
    // Run() makes the late installs too.
    ASSERT_NE(Run_.Fw().Board().ControllerListInterface(0), nullptr);
    EXPECT_TRUE(Run_.Fw().Board().ControllerListUntouched(0)) << "bytes the driver never writes";
    // Returning here leaves Adopted_ at its defaults, so CheckPoolLeftovers must test Published
    // before it reads it.
    if (!Expect_.Published) {
      EXPECT_FALSE(Run_.Fw().Board().ControllerListWritten(0)) << "the controller list was written";
      return;
    }
    Adopted_ = Run_.Fw().Board().AdoptControllerList(0);
    ASSERT_EQ(Adopted_.Count, Expect_.Records.size()) << "ControllerCount";
    // A null list is demanded where the plan names it. An empty list at a nonzero address passes
    // here and is allowed for in CheckPoolLeftovers.
    if (Expect_.ListNull) {
      EXPECT_EQ(Adopted_.ListAddress, 0u);
    }
    // Count is the number the driver published and Records is what was read back. Both must match
    // the plan before the loop indexes by it.
    ASSERT_EQ(Adopted_.Records.size(), Expect_.Records.size());
    for (size_t Index = 0; Index < Expect_.Records.size(); Index++)
      CheckRecord(Adopted_.Records[Index], Expect_.Records[Index], Index);
    EXPECT_EQ(Adopted_.Problems, std::vector<std::string>()) << "what the producer found amiss";
  }

  // Left allocated: the policy record, blocks whose FreePool was failed, and
  // an empty list handed over, which is the producer's whether it adopts it or not.
  void CheckPoolLeftovers() {
    if (EFI_ERROR(Expect_.Entry)) {
      // A failed entry is unloaded: it leaves no pool at all.
      for (const sim::PoolBlock &Block : Run_.Fw().Pool().LiveBlocks())
        ADD_FAILURE() << "pool block of " << Block.Size << " bytes (allocation " << Block.Serial
                      << ") left by a failed entry";
      return;
    }
    // Blocks are matched by address. A published list that has records gets no entry here, so none
    // of its blocks may still be live once it has been adopted.
    std::set<const void *> Allowed;
    if (const void *Policy = Run_.PolicyRecord()) Allowed.insert(Policy);
    for (const sim::LoggedCall &Call : Run_.Fw().CallLog().CallsOf("FreePool")) {
      // The first argument of the failed FreePool is the block that stayed allocated because of
      // the fault.
      if (Call.Injected) Allowed.insert(reinterpret_cast<const void *>(Call.Arg(0)));
    }
    if (Expect_.Published && Adopted_.Count == 0 && Adopted_.ListAddress != 0) {
      Allowed.insert(reinterpret_cast<const void *>(Adopted_.ListAddress));
    }
    for (const sim::PoolBlock &Block : Run_.Fw().Pool().LiveBlocks()) {
      if (Allowed.count(Block.Address) == 0) {
        ADD_FAILURE() << "pool block of " << Block.Size << " bytes (allocation " << Block.Serial
                      << ") left allocated";
      }
    }
  }

  const Scenario &Board_;
  const Injection &Case_;
  const Expected Expect_;
  DriverRun Run_;
  sim::AdoptedControllerList Adopted_;
};

// The trace puts the failing call and its status on each failure message, which is the way to tell
// apart the many boots of one sweep test.
void RunCase(const Scenario &Board, const Injection &Case) {
  SCOPED_TRACE(Describe(Case));
  FaultedBoot(Board, Case).RunAndCheck();
}

class FaultSweep : public ::testing::TestWithParam<Scenario> {};

// Tests the model before the sweeps lean on it: a call that is unplaced or counted twice would
// give the sweeps a wrong expected outcome.
TEST_P(FaultSweep, CleanBootPlacesEveryCall) {
  fault_sweep::CleanBoot Boot = fault_sweep::ClassifyCleanBoot(GetParam());
  std::multiset<Site> Kinds;
  for (const CallSite &Call : Boot.Calls) {
    EXPECT_NE(Call.Kind, Site::Unknown) << fault_sweep::Describe(Call);
    Kinds.insert(Call.Kind);
  }
  // Sites met exactly once on either board. AwaitedLookupInNotify is among them even where the
  // protocol is present, since the work is then called directly and makes the same lookup.
  std::vector<Site> Once = {Site::PolicyRecord,
                            Site::ReadSetup,
                            Site::KelvraHookBoard,
                            Site::StatusCodeLookup,
                            Site::PortDisableLookup,
                            Site::PciIoEvent,
                            Site::PciIoRegistration,
                            Site::ReadyToBootEvent1,
                            Site::ReadyToBootEvent2,
                            Site::EntryControllerListLookup,
                            Site::PublishControllerListLookup,
                            Site::PublishBoard,
                            Site::PciIoAwaitedLookup,
                            Site::AwaitedLookupInNotify,
                            Site::ListAllocation};
  if (GetParam().ControllerListLate) {
    Once.insert(Once.end(), {Site::ControllerListEvent, Site::ControllerListRegistration});
  }
  if (GetParam().AwaitedAbsent) {
    Once.insert(Once.end(), {Site::AwaitedEvent, Site::AwaitedRegistration});
  }
  for (Site Kind : Once)
    EXPECT_EQ(Kinds.count(Kind), 1u) << fault_sweep::SiteName(Kind);
  EXPECT_EQ(Kinds.count(Site::RecordAllocation), 2u);
  EXPECT_EQ(Kinds.count(Site::GateBoard), 2u); // the PCD lookup and GetPtr
  // Each oracle holds one result per allocation of its row, so the sizes add up to the allocations
  // that the boot must make for paths.
  size_t PathAllocations = 0;
  for (const fault_sweep::PathOracle &Oracle : fault_sweep::ControllerPathOracles())
    PathAllocations += Oracle.WhenFailing.size();
  EXPECT_EQ(Kinds.count(Site::PathAllocation), PathAllocations);
  // The PCI I/O, two ready-to-boot, controller-list and awaited events.
  size_t Closes = 3 + (GetParam().ControllerListLate ? 1 : 0) + (GetParam().AwaitedAbsent ? 1 : 0);
  EXPECT_EQ(Kinds.count(Site::CloseEvent), Closes);
}

TEST_P(FaultSweep, EachAllocationFailingInTurn) {
  fault_sweep::CleanBoot Boot = fault_sweep::ClassifyCleanBoot(GetParam());
  // With no sites the loop would run its one extra round and pass.
  ASSERT_FALSE(Boot.AllocationSites.empty());
  // One beyond the clean boot's allocations: a fault that never hits.
  for (uint64_t Serial = 1; Serial <= Boot.AllocationSites.size() + 1; Serial++) {
    Injection Case;
    Case.ThroughPool = true;
    // Tells the plan which status the driver sees when the pool refuses an allocation.
    Case.Status = EFI_OUT_OF_RESOURCES;
    if (Serial <= Boot.AllocationSites.size()) {
      // Sites are ordered by pool serial, which starts at 1, so allocation 1 sits at index 0.
      Case.Fault = Boot.AllocationSites[Serial - 1];
    } else {
      Case.Fault.Id = platform::Service::AllocatePool;
      Case.Fault.Service = "AllocatePool";
      Case.Fault.Serial = Serial;
      // With this kind Inject arms nothing, CheckFaultHit has nothing to look for, and the boot
      // must match the plan's faultless outcome. With 12 sites this is round 13.
      Case.Fault.Kind = Site::None;
    }
    RunCase(GetParam(), Case);
  }
}

// AllocatePool calls are covered here as well, failed at the service with each of their statuses,
// where the test above fails them inside the pool.
TEST_P(FaultSweep, EachCallFailingWithEachStatus) {
  fault_sweep::CleanBoot Boot = fault_sweep::ClassifyCleanBoot(GetParam());
  for (const CallSite &Call : Boot.Calls) {
    auto Statuses = FailureStatuses().find(Call.Service);
    // A missing row fails the test but not the loop, so the remaining calls are still swept.
    if (Statuses == FailureStatuses().end()) {
      ADD_FAILURE() << "no failure statuses for " << Call.Service;
      continue;
    }
    for (EFI_STATUS Status : Statuses->second)
      RunCase(GetParam(), Injection{Call, Status, false});
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, FaultSweep, ::testing::ValuesIn(Scenarios),
                         [](const ::testing::TestParamInfo<Scenario> &Info) {
                           return std::string(Info.param.Name);
                         });

// The conversions the driver publishes, on the host build with each of their
// allocations failing: the path is lost whole, and nothing leaks.
TEST(ControllerPathFaults, FailedAllocationLosesThePath) {
  const std::vector<fault_sweep::PathOracle> &Oracles = fault_sweep::ControllerPathOracles();
  for (size_t Row = 0; Row < Oracles.size(); Row++) {
    SCOPED_TRACE("row " + std::to_string(Row));
    // Ties the oracle's conversion to the bytes derived from the row's text, so the two sources of
    // expected paths cannot drift apart.
    EXPECT_EQ(Oracles[Row].Full, fault_sweep::ExpectedControllerPath(static_cast<int>(Row)));
    EXPECT_FALSE(Oracles[Row].LeakedOrBadFree);
    // A row without allocations would skip the loop below and prove nothing.
    ASSERT_FALSE(Oracles[Row].WhenFailing.empty());
    for (size_t At = 0; At < Oracles[Row].WhenFailing.size(); At++) {
      SCOPED_TRACE("allocation " + std::to_string(At + 1));
      // An empty optional is a conversion that gave null; a shortened path would have a value and
      // fail here.
      EXPECT_FALSE(Oracles[Row].WhenFailing[At].has_value());
    }
  }
}

} // namespace
