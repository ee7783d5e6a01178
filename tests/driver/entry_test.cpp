// The image entry on the loaded image: the board gate, the order of the
// start-up calls, and what each failure of the sequence leaves behind.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/driver/scenario_checks.h"
#include "tests/testing/driver_harness.h"

namespace {

using scenario::CallsFor;
using scenario::CreatedEvent;
using scenario::GcdUntouched;
using scenario::HasGuid;
using scenario::Names;
using testing_env::DriverRun;
using testing_env::DriverScenarioTest;

// Setup with the USB ports off, so a board that passes the gate also calls
// DisablePorts: its absence then means something.
void PortsOff(DriverRun &Run) {
  Run.SetSetupByte(platform::SetupUsbEnableOffset, 0);
}

// A run that stopped at the board gate: no report, no pool, no event, no GCD
// change, no port disabled, no controller list written, now or later.
void ExpectNothingDone(DriverRun &Run) {
  EXPECT_TRUE(Run.Fw().Board().StatusCodes().empty());
  EXPECT_EQ(Run.Fw().Pool().Allocations(), 0u);
  EXPECT_TRUE(Run.Fw().Events().All().empty());
  EXPECT_TRUE(Run.Fw().Protocols().Registrations().empty());
  EXPECT_TRUE(GcdUntouched(Run.Fw().Gcd()));
  EXPECT_TRUE(Run.Fw().Board().DisablePortsCalls().empty());
  EXPECT_FALSE(Run.Fw().Board().ControllerListWritten());
  Run.PlayBootEvents();
  EXPECT_TRUE(Run.CallSequenceAfterEntry().empty());
}

struct GateCase {
  const char *Label;
  bool HasPcd;
  bool HasBoardName;
  std::u16string BoardName;
  bool Passes;
};

const GateCase GateCases[] = {
    {"Kelvra", true, true, u"Kelvra", true},
    // The comparison stops at the terminator, so what lies behind it is not read.
    {"Kelvra then a null and more", true, true, std::u16string(u"Kelvra\0xyz", 10), true},
    {"lower case", true, true, u"kelvra", false},
    {"upper case", true, true, u"KELVRA", false},
    {"trailing space", true, true, u"Kelvra ", false},
    {"last letter missing", true, true, u"Kelvr", false},
    {"empty", true, true, u"", false},
    {"longer", true, true, u"KelvraX", false},
    {"another board with hooks", true, true, u"Pelquin", false},
    // Differs from 'a' (0x61) only in the high byte of the code unit.
    {"wide last letter", true, true, u"Kelvr\u0161", false},
    {"no board name", true, false, u"", false},
    {"no PCD protocol", false, true, u"Kelvra", false},
};

TEST(DriverEntryGate, OnlyKelvraPasses) {
  for (const GateCase &Case : GateCases) {
    SCOPED_TRACE(Case.Label);
    DriverRun Run;
    PortsOff(Run);
    Run.Setup().BoardName = Case.BoardName;
    Run.Setup().HasBoardName = Case.HasBoardName;
    if (!Case.HasPcd) Run.Without(sim::BootProtocol::Pcd);
    ASSERT_EQ(Run.Run(), EFI_SUCCESS);
    EXPECT_TRUE(Run.Fw().Errors().empty());
    if (Case.Passes) {
      EXPECT_EQ(Run.Fw().Board().StatusCodes().size(), 1u);
      EXPECT_EQ(Run.Fw().Board().DisablePortsCalls().size(), 1u);
      EXPECT_TRUE(Run.Fw().Board().ControllerListWritten());
      continue;
    }
    std::vector<sim::LoggedCall> Calls = Run.EntryCalls();
    // The entry's calls are the whole log: nothing ran through the tables before it.
    EXPECT_EQ(Calls.size(), Run.Fw().CallLog().Calls().size());
    std::vector<std::string> Expected = {"LocateProtocol"};
    if (Case.HasPcd) Expected.push_back("GetPtr");
    ASSERT_EQ(Names(Calls), Expected);
    EXPECT_TRUE(HasGuid(Calls[0], 0, gPcdProtocolGuid));
    EXPECT_EQ(Calls[0].Arg(1), 0u);
    if (Case.HasPcd) {
      EXPECT_EQ(Calls[1].Arg(0), PcdTokenBoardName);
    }
    ExpectNothingDone(Run);
  }
}

class DriverEntryScenario : public DriverScenarioTest {};

// Walks the entry's calls in order, one expected service at a time.
class CallCursor {
public:
  explicit CallCursor(std::vector<sim::LoggedCall> Calls) : Calls_(std::move(Calls)) {}

  // The next call, which must be of Service; null (and a failure) otherwise.
  const sim::LoggedCall *Next(const std::string &Service) {
    if (Index_ >= Calls_.size()) {
      ADD_FAILURE() << "expected " << Service << " after call " << Index_ << ", log ends";
      return nullptr;
    }
    const sim::LoggedCall &Call = Calls_[Index_++];
    if (Call.Service != Service) {
      ADD_FAILURE() << "call " << Index_ - 1 << " is " << Call.Service << ", expected " << Service;
      return nullptr;
    }
    return &Call;
  }
  // Skips the calls of these services; returns how many were skipped.
  size_t SkipAll(const std::set<std::string> &Services) {
    size_t From = Index_;
    while (Index_ < Calls_.size() && Services.count(Calls_[Index_].Service) != 0)
      Index_++;
    return Index_ - From;
  }
  bool AtEnd() const { return Index_ == Calls_.size(); }

private:
  std::vector<sim::LoggedCall> Calls_;
  size_t Index_ = 0;
};

TEST_F(DriverEntryScenario, StartUpCallsComeInTheirOrder) {
  PortsOff(Driver);
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  const void *ImageNotify = nullptr;
  CallCursor Cursor(Driver.EntryCalls());

  const sim::LoggedCall *Call = Cursor.Next("LocateProtocol");
  ASSERT_NE(Call, nullptr);
  EXPECT_TRUE(HasGuid(*Call, 0, gPcdProtocolGuid));
  ASSERT_NE(Call = Cursor.Next("GetPtr"), nullptr);
  EXPECT_EQ(Call->Arg(0), PcdTokenBoardName);

  ASSERT_NE(Call = Cursor.Next("LocateProtocol"), nullptr);
  EXPECT_TRUE(HasGuid(*Call, 0, gEfiStatusCodeRuntimeProtocolGuid));
  EXPECT_EQ(Call->Arg(1), 0u);
  ASSERT_NE(Call = Cursor.Next("ReportStatusCode"), nullptr);
  EXPECT_EQ(Call->Arg(0), EFI_PROGRESS_CODE);
  EXPECT_EQ(Call->Arg(1), 0x00061008u);
  EXPECT_EQ(Call->Arg(2), 0u);
  EXPECT_EQ(Call->Arg(3), 0u);
  EXPECT_EQ(Call->Arg(4), 0u);

  ASSERT_NE(Call = Cursor.Next("AllocatePool"), nullptr);
  EXPECT_EQ(Call->Arg(0), EfiBootServicesData);
  EXPECT_EQ(Call->Arg(1), 165u);
  ASSERT_NE(Call = Cursor.Next("GetVariable"), nullptr);
  EXPECT_EQ(Call->Text(0), u"Setup");
  EXPECT_TRUE(HasGuid(*Call, 1, gSetupVariableGuid));
  EXPECT_EQ(Call->Arg(2), 0u);
  EXPECT_EQ(Call->Arg(3), 613u);
  // Each of the four board hooks asks for the board name; the two empty slots call nothing.
  for (int Hook = 0; Hook < 4; Hook++) {
    ASSERT_NE(Call = Cursor.Next("GetPtr"), nullptr);
    EXPECT_EQ(Call->Arg(0), PcdTokenBoardName);
  }

  ASSERT_NE(Call = Cursor.Next("CreateEvent"), nullptr);
  EXPECT_EQ(Call->Arg(0), EVT_NOTIFY_SIGNAL);
  EXPECT_EQ(Call->Arg(1), TPL_CALLBACK);
  EXPECT_TRUE(Driver.Image().Contains(reinterpret_cast<const void *>(Call->Arg(2))));
  EXPECT_EQ(Call->Arg(3), 0u);
  EFI_EVENT PciIoEvent = CreatedEvent(*Call);
  ASSERT_NE(PciIoEvent, nullptr);
  const uint64_t PciIoNotify = Call->Arg(2);

  ASSERT_NE(Call = Cursor.Next("RegisterProtocolNotify"), nullptr);
  EXPECT_TRUE(HasGuid(*Call, 0, gEfiPciIoProtocolGuid));
  EXPECT_EQ(scenario::EventArg(*Call, 1), PciIoEvent);

  for (int Event = 0; Event < 2; Event++) {
    SCOPED_TRACE(Event == 0 ? "first ready-to-boot event" : "second ready-to-boot event");
    ASSERT_NE(Call = Cursor.Next("CreateEventEx"), nullptr);
    EXPECT_EQ(Call->Arg(0), EVT_NOTIFY_SIGNAL);
    EXPECT_EQ(Call->Arg(1), TPL_NOTIFY);
    EXPECT_NE(Call->Arg(2), PciIoNotify);
    if (ImageNotify == nullptr) ImageNotify = reinterpret_cast<const void *>(Call->Arg(2));
    EXPECT_EQ(reinterpret_cast<const void *>(Call->Arg(2)), ImageNotify);
    EXPECT_TRUE(Driver.Image().Contains(ImageNotify));
    EXPECT_EQ(Call->Arg(3), 0u);
    EXPECT_TRUE(HasGuid(*Call, 4, gEfiEventReadyToBootGuid));
  }

  ASSERT_NE(Call = Cursor.Next("AddMemorySpace"), nullptr);
  Cursor.SkipAll({"AddMemorySpace", "GetMemorySpaceDescriptor", "AllocateMemorySpace",
                  "SetMemorySpaceAttributes"});

  ASSERT_NE(Call = Cursor.Next("LocateProtocol"), nullptr);
  EXPECT_TRUE(HasGuid(*Call, 0, gPortDisableProtocolGuid));
  ASSERT_NE(Call = Cursor.Next("DisablePorts"), nullptr);

  ASSERT_NE(Call = Cursor.Next("LocateProtocol"), nullptr);
  EXPECT_TRUE(HasGuid(*Call, 0, gControllerListProtocolGuid));
  EXPECT_EQ(Call->Status, EFI_SUCCESS);
  // The publication itself: board name, the protocol again, then only pool work.
  ASSERT_NE(Call = Cursor.Next("GetPtr"), nullptr);
  ASSERT_NE(Call = Cursor.Next("LocateProtocol"), nullptr);
  EXPECT_TRUE(HasGuid(*Call, 0, gControllerListProtocolGuid));
  EXPECT_GT(Cursor.SkipAll({"AllocatePool", "FreePool"}), 0u);
  EXPECT_TRUE(Cursor.AtEnd());
}

TEST_F(DriverEntryScenario, StartUpRunsAtApplicationTplAndLooksUpThePcdOnce) {
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  std::vector<sim::LoggedCall> Calls = Driver.EntryCalls();
  EXPECT_TRUE(scenario::AllAtTpl(Calls, TPL_APPLICATION));
  for (const sim::LoggedCall &Call : Calls) {
    EXPECT_EQ(Call.Depth, 0u) << Call.Service;
    if (Call.Service == "AllocatePool") {
      EXPECT_EQ(Call.Arg(0), EfiBootServicesData);
    }
  }
  EXPECT_EQ(CallsFor(Calls, "LocateProtocol", gPcdProtocolGuid).size(), 1u);
  EXPECT_EQ(Driver.EntryCallsOf("GetPtr").size(), 6u);
  ASSERT_EQ(Driver.Fw().Board().StatusCodes().size(), 1u);
  const sim::ReportedStatusCode &Report = Driver.Fw().Board().StatusCodes()[0];
  EXPECT_EQ(Report.Type, EFI_PROGRESS_CODE);
  EXPECT_EQ(Report.Value, 0x00061008u);
  EXPECT_EQ(Report.Instance, 0u);
  EXPECT_FALSE(Report.HasCallerId);
  EXPECT_EQ(Report.DataPointer, 0u);
}

// One of the event steps failing: its status is the entry's, the events made
// before it are closed again, and nothing after it is done.
struct EventStepFailure {
  const char *Step;
  platform::Service Service;
  uint64_t Serial;
  EFI_STATUS Status;
  size_t EventsMadeBefore;
};

const EventStepFailure EventStepFailures[] = {
    {"PCI I/O event", platform::Service::CreateEvent, 1, EFI_OUT_OF_RESOURCES, 0},
    {"PCI I/O registration", platform::Service::RegisterProtocolNotify, 1, EFI_INVALID_PARAMETER,
     1},
    {"first ready-to-boot event", platform::Service::CreateEventEx, 1, EFI_DEVICE_ERROR, 1},
    {"second ready-to-boot event", platform::Service::CreateEventEx, 2, EFI_ACCESS_DENIED, 2},
};

TEST(DriverEntryFailures, EventStepStopsTheSequenceAndClosesWhatItMade) {
  DriverRun Reference;
  PortsOff(Reference);
  ASSERT_EQ(Reference.Run(), EFI_SUCCESS);

  for (const EventStepFailure &Case : EventStepFailures) {
    SCOPED_TRACE(Case.Step);
    DriverRun Run;
    PortsOff(Run);
    Run.Fw().CallLog().FailCall(Case.Service, Case.Serial, Case.Status);
    EXPECT_EQ(Run.Run(), Case.Status);
    EXPECT_TRUE(Run.Fw().Errors().empty());

    std::vector<sim::LoggedCall> Calls = Run.EntryCalls();
    size_t Failed = 0;
    while (Failed < Calls.size() && !Calls[Failed].Injected)
      Failed++;
    ASSERT_LT(Failed, Calls.size()) << "the fault was never hit";
    EXPECT_EQ(Calls[Failed].Id, Case.Service);
    // After the failed call: only the closing of the events made before it
    // and the release of the policy record.
    std::vector<sim::LoggedCall> After(Calls.begin() + Failed + 1, Calls.end());
    std::vector<std::string> Expected(Case.EventsMadeBefore, "CloseEvent");
    Expected.push_back("FreePool");
    ASSERT_EQ(Names(After), Expected);
    std::set<EFI_EVENT> Closed;
    for (size_t Index = 0; Index + 1 < After.size(); Index++)
      Closed.insert(scenario::EventArg(After[Index]));
    EXPECT_EQ(Closed.size(), Case.EventsMadeBefore);
    EXPECT_EQ(Run.Fw().Events().All().size(), Case.EventsMadeBefore);
    EXPECT_TRUE(Run.Fw().Events().Open().empty());
    for (const sim::NotifyRegistration *Registration : Run.Fw().Protocols().Registrations()) {
      EXPECT_TRUE(Registration->Removed);
    }

    // No MMIO window, no port disabled, no controller path.
    EXPECT_TRUE(GcdUntouched(Run.Fw().Gcd()));
    EXPECT_TRUE(Run.Fw().Board().DisablePortsCalls().empty());
    EXPECT_TRUE(CallsFor(Calls, "LocateProtocol", gControllerListProtocolGuid).empty());
    EXPECT_FALSE(Run.Fw().Board().ControllerListWritten());
    // The work before the events is done as in a full run; the record it
    // filled is freed with the image.
    EXPECT_EQ(Run.Fw().Board().StatusCodes().size(), 1u);
    EXPECT_EQ(Run.EntryCallsOf("GetVariable").size(), 1u);
    const std::vector<sim::LoggedCall> Allocations = Run.EntryCallsOf("AllocatePool");
    ASSERT_EQ(Allocations.size(), 1u);
    EXPECT_EQ(After.back().Arg(0), Allocations[0].Outputs.at(0));
    EXPECT_EQ(Run.Fw().Pool().LiveCount(), 0u);

    Run.PlayBootEvents();
    EXPECT_TRUE(Run.CallSequenceAfterEntry().empty());
  }
}

// The controller-list notification of the last step failing: that status is
// the entry's; a refused registration does not keep its event, and the
// entry then closes the start-up events and frees the policy record.
struct ControllerListNotifyFailure {
  const char *Label;
  platform::Service Service;
  EFI_STATUS Status;
  std::vector<std::string> LastCalls;
};

TEST(DriverEntryFailures, ControllerListNotificationFailureIsTheEntrysStatus) {
  const ControllerListNotifyFailure Cases[] = {
      {"CreateEvent",
       platform::Service::CreateEvent,
       EFI_OUT_OF_RESOURCES,
       {"LocateProtocol", "CreateEvent", "CloseEvent", "CloseEvent", "CloseEvent", "FreePool"}},
      {"RegisterProtocolNotify",
       platform::Service::RegisterProtocolNotify,
       EFI_INVALID_PARAMETER,
       {"LocateProtocol", "CreateEvent", "RegisterProtocolNotify", "CloseEvent", "CloseEvent",
        "CloseEvent", "CloseEvent", "FreePool"}},
  };
  for (const ControllerListNotifyFailure &Case : Cases) {
    SCOPED_TRACE(Case.Label);
    DriverRun Run;
    PortsOff(Run);
    Run.Without(sim::BootProtocol::ControllerList);
    // The second of each: the first belongs to the PCI I/O notification.
    Run.Fw().CallLog().FailCall(Case.Service, 2, Case.Status);
    EXPECT_EQ(Run.Run(), Case.Status);
    EXPECT_TRUE(Run.Fw().Errors().empty());

    std::vector<sim::LoggedCall> Calls = Run.EntryCalls();
    ASSERT_GE(Calls.size(), Case.LastCalls.size());
    std::vector<sim::LoggedCall> Tail(Calls.end() - Case.LastCalls.size(), Calls.end());
    EXPECT_EQ(Names(Tail), Case.LastCalls);
    EXPECT_TRUE(HasGuid(Tail[0], 0, gControllerListProtocolGuid));
    for (const sim::LoggedCall &Call : Tail) {
      EXPECT_EQ(Call.Injected, Call.Id == Case.Service) << Call.Service;
    }
    if (Tail[2].Service == "RegisterProtocolNotify") {
      EXPECT_EQ(scenario::EventArg(Tail[3]), CreatedEvent(Tail[1]));
    }
    // Every event the entry made is closed, the record it allocated is freed.
    std::set<EFI_EVENT> Closed;
    for (const sim::LoggedCall &Call : Run.EntryCallsOf("CloseEvent"))
      Closed.insert(scenario::EventArg(Call));
    EXPECT_EQ(Closed.size(), Run.Fw().Events().All().size());
    EXPECT_TRUE(Run.Fw().Events().Open().empty());
    EXPECT_EQ(Tail.back().Arg(0), Run.EntryCallsOf("AllocatePool").at(0).Outputs.at(0));
    EXPECT_EQ(Run.Fw().Pool().LiveCount(), 0u);
    for (const sim::NotifyRegistration *Registration : Run.Fw().Protocols().Registrations())
      EXPECT_TRUE(Registration->Removed);

    // The windows and the port masks of the sequence before stay.
    EXPECT_FALSE(GcdUntouched(Run.Fw().Gcd()));
    EXPECT_EQ(Run.Fw().Board().DisablePortsCalls().size(), 1u);
    Run.Fw().Board().InstallControllerList();
    Run.PlayBootEvents();
    EXPECT_FALSE(Run.Fw().Board().ControllerListWritten());
    EXPECT_TRUE(Run.CallSequenceAfterEntry().empty());
  }
}

// A platform that installs PCI I/O from inside DisablePorts: the PCI I/O
// notify runs during the entry and makes the awaited notification. When the
// last step then fails, the entry closes that one too, and nothing twice.
TEST(DriverEntryFailures, FailedEntryClosesWhatItsNotifiesMadeDuringIt) {
  DriverRun Run;
  PortsOff(Run);
  Run.Without(sim::BootProtocol::ControllerList);
  Run.Without(sim::BootProtocol::Awaited);
  Run.Fw().Board().SetDisablePortsAction([](sim::Firmware &Fw) { Fw.Board().InstallPciIo(); });
  // PCI I/O, then awaited (inside DisablePorts), then controller list.
  Run.Fw().CallLog().FailCall(platform::Service::RegisterProtocolNotify, 3, EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(Run.Run(), EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(Run.Fw().Events().Dispatches().size(), 1u) << "OnPciIoArrival, inside the entry";
  ASSERT_EQ(Run.Fw().Protocols().RegistrationsFor(gAwaitedProtocolGuid).size(), 1u);
  EXPECT_TRUE(Run.Fw().Events().Open().empty());
  EXPECT_EQ(Run.Fw().Pool().LiveCount(), 0u);
  Run.PlayBootEvents();
  EXPECT_EQ(Run.Fw().Events().Dispatches().size(), 1u);
  EXPECT_TRUE(Run.Fw().Errors().empty()) << Run.Fw().Errors()[0];
}

// The progress report is the only thing that may be missing: the rest of the
// sequence is the same call for call.
struct StatusCodeCase {
  const char *Label;
  void (*Arrange)(DriverRun &Run);
  bool Reports;
};

TEST(DriverEntryStatusCode, MissingOrFailingReportDoesNotChangeTheSequence) {
  const StatusCodeCase Cases[] = {
      {"protocol absent", [](DriverRun &Run) { Run.Without(sim::BootProtocol::StatusCode); },
       false},
      // The PCD lookup is the first LocateProtocol, the status code's the second.
      {"lookup fails",
       [](DriverRun &Run) {
         Run.Fw().CallLog().FailCall(platform::Service::LocateProtocol, 2, EFI_NOT_FOUND);
       },
       false},
      // Found, but with no interface to call through.
      {"instance with a null interface",
       [](DriverRun &Run) {
         Run.Without(sim::BootProtocol::StatusCode);
         Run.Fw().Protocols().Install(gEfiStatusCodeRuntimeProtocolGuid, nullptr);
       },
       false},
      {"ReportStatusCode fails",
       [](DriverRun &Run) {
         Run.Fw().CallLog().FailCall(platform::Service::ReportStatusCode, 1, EFI_DEVICE_ERROR);
       },
       true},
      {"listener returns an error",
       [](DriverRun &Run) { Run.Fw().Board().SetStatusCodeResult(EFI_UNSUPPORTED); }, true},
  };
  DriverRun Reference;
  ASSERT_EQ(Reference.Run(), EFI_SUCCESS);
  std::vector<std::string> WithReport = Names(Reference.EntryCalls());
  std::vector<std::string> WithoutReport;
  for (const std::string &Service : WithReport) {
    if (Service != "ReportStatusCode") WithoutReport.push_back(Service);
  }
  ASSERT_EQ(WithoutReport.size() + 1, WithReport.size());

  for (const StatusCodeCase &Case : Cases) {
    SCOPED_TRACE(Case.Label);
    DriverRun Run;
    Case.Arrange(Run);
    EXPECT_EQ(Run.Run(), EFI_SUCCESS);
    EXPECT_TRUE(Run.Fw().Errors().empty());
    EXPECT_EQ(Names(Run.EntryCalls()), Case.Reports ? WithReport : WithoutReport);
    std::vector<sim::LoggedCall> Lookups =
        CallsFor(Run.EntryCalls(), "LocateProtocol", gEfiStatusCodeRuntimeProtocolGuid);
    ASSERT_EQ(Lookups.size(), 1u);
    EXPECT_EQ(Lookups[0].ServiceSerial, 2u);
    EXPECT_EQ(Run.Fw().Events().Open().size(), 3u);
    EXPECT_EQ(Run.Fw().Board().AdoptControllerList().Count, 2);
  }
}

// Without the policy record there is nothing to fill or read: the entry
// gives AllocatePool's status and does nothing more.
struct PolicyAllocationCase {
  const char *Label;
  bool ThroughPool; // the pool refuses, rather than the service failing
  EFI_STATUS Status;
};

TEST(DriverEntryFailures, PolicyRecordAllocationFailureEndsTheEntry) {
  const PolicyAllocationCase Cases[] = {
      {"pool out of resources", true, EFI_OUT_OF_RESOURCES},
      {"AllocatePool fails", false, EFI_INVALID_PARAMETER},
  };
  for (const PolicyAllocationCase &Case : Cases) {
    SCOPED_TRACE(Case.Label);
    DriverRun Run;
    PortsOff(Run);
    if (Case.ThroughPool) {
      Run.Fw().Pool().FailAllocation(1);
    } else {
      Run.Fw().CallLog().FailCall(platform::Service::AllocatePool, 1, Case.Status);
    }
    EXPECT_EQ(Run.Run(), Case.Status);
    EXPECT_TRUE(Run.Fw().Errors().empty());

    std::vector<sim::LoggedCall> Calls = Run.EntryCalls();
    ASSERT_FALSE(Calls.empty());
    const sim::LoggedCall &Last = Calls.back();
    EXPECT_EQ(Last.Service, "AllocatePool");
    EXPECT_EQ(Last.Arg(1), 165u);
    EXPECT_EQ(Last.Status, Case.Status);
    EXPECT_EQ(Run.Fw().CallLog().CallCount("AllocatePool"), 1u);
    EXPECT_EQ(Run.Fw().CallLog().CallCount("GetVariable"), 0u);

    EXPECT_EQ(Run.Fw().Board().StatusCodes().size(), 1u); // reported before the allocation
    EXPECT_EQ(Run.Fw().Pool().LiveCount(), 0u);
    EXPECT_TRUE(Run.Fw().Events().All().empty());
    EXPECT_TRUE(GcdUntouched(Run.Fw().Gcd()));
    EXPECT_TRUE(Run.Fw().Board().DisablePortsCalls().empty());
    EXPECT_FALSE(Run.Fw().Board().ControllerListWritten());
    Run.PlayBootEvents();
    EXPECT_TRUE(Run.CallSequenceAfterEntry().empty());
  }
}

} // namespace
