/*
 * Builds the plan for a fault-injection sweep and says what a boot should look like after a given
 * fault. ClassifyCleanBoot plays one boot without faults and hands its call log to Classifier,
 * which gives each call a Site from its service name, its GUID, its serial and what came earlier
 * in the log. ExpectedOutcome then starts from the fault-free result and alters it for the faulted
 * Site, passing it through three handlers until one accepts it. Host-side conversions of the
 * controller paths tell the classifier how many pool allocations belong to each path, so they have
 * to exist before the driver run starts. Role strings link created, closed and still open events
 * to the expected sets.
 */
#include "tests/driver/fault_sweep_plan.h"

#include <map>

#include "devicepath/text_to_device_path.h"
#include "sim/pool.h"
#include "tests/testing/pool_environment.h"

namespace fault_sweep {

using testing_env::DriverRun;

namespace {

// Role names are compared as strings: EventRole produces them, and Baseline and the fault handlers
// put the same constants into the expected sets.
constexpr const char *PciIoRole = "pci-io";
constexpr const char *ReadyToBootRole = "ready-to-boot";
constexpr const char *ControllerListRole = "controller-list";
constexpr const char *AwaitedRole = "awaited";

// The order is the row number used throughout: ControllerPathOracles keeps it, CallSite::Index
// refers to it, and ExpectedControllerPath picks its bytes by it.
constexpr const char16_t *ControllerPathTexts[] = {
    u"PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x3)",
    u"PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x4)",
};
// These three sizes are cross-checks in PlaceAllocation. An allocation with the expected serial
// but another size stays Site::Unknown, so a size change in the driver has to be repeated here.
constexpr size_t PolicyRecordSize = 165;
constexpr size_t ListSize = 2 * sizeof(void *);
constexpr size_t RecordSize = 24;
// Zero-based position among the GetPtr calls made after the first GetVariable and before the first
// CreateEvent, so 3 selects the fourth of them.
constexpr int KelvraHookSlot = 3;

bool Is(const sim::LoggedCall &Call, const EFI_GUID &Guid) {
  return Call.Guid(0) != nullptr && sim::SameGuid(*Call.Guid(0), Guid);
}

// A GUID outside the three known ones still gets a distinct, printable role, which EventSite then
// maps to Site::Unknown.
std::string RoleOfGuid(const EFI_GUID &Guid) {
  if (sim::SameGuid(Guid, gEfiPciIoProtocolGuid)) return PciIoRole;
  if (sim::SameGuid(Guid, gControllerListProtocolGuid)) return ControllerListRole;
  if (sim::SameGuid(Guid, gAwaitedProtocolGuid)) return AwaitedRole;
  return "registered for " + sim::FormatGuid(Guid);
}

// The protocol that the event of a CreateEvent call was registered for.
std::string RegisteredRole(const std::vector<sim::LoggedCall> &Calls, size_t Index) {
  // The event handle is the call's first output; without it there is nothing to match. The empty
  // role returned here ends up as Site::Unknown.
  if (Calls[Index].Outputs.empty()) return "";
  uint64_t Event = Calls[Index].Outputs[0];
  // CreateEvent does not say what the event is for, so the scan looks ahead for the first
  // registration that passes the same handle as argument 1. An event that never gets registered
  // yields an empty role.
  for (size_t Later = Index + 1; Later < Calls.size(); Later++) {
    const sim::LoggedCall &Call = Calls[Later];
    if (Call.Service == "RegisterProtocolNotify" && Call.Arg(1) == Event && Call.Guid(0)) {
      return RoleOfGuid(*Call.Guid(0));
    }
  }
  return "";
}

Site EventSite(const std::string &Role) {
  if (Role == PciIoRole) return Site::PciIoEvent;
  if (Role == ControllerListRole) return Site::ControllerListEvent;
  if (Role == AwaitedRole) return Site::AwaitedEvent;
  return Site::Unknown;
}

Site RegistrationSite(const sim::LoggedCall &Call) {
  if (Is(Call, gEfiPciIoProtocolGuid)) return Site::PciIoRegistration;
  if (Is(Call, gControllerListProtocolGuid)) return Site::ControllerListRegistration;
  if (Is(Call, gAwaitedProtocolGuid)) return Site::AwaitedRegistration;
  return Site::Unknown;
}

// Walks the clean boot's log once, keeping what tells the steps apart.
class Classifier {
public:
  explicit Classifier(const DriverRun &Run) : Run_(Run) {}

  // The counters and Seen flags carry over from call to call and are not reset, so the log must be
  // walked in order and a Classifier serves for one Classify.
  CleanBoot Classify() {
    const std::vector<sim::LoggedCall> &Calls = Run_.Fw().CallLog().Calls();
    CleanBoot Boot;
    for (size_t Index = 0; Index < Calls.size(); Index++) {
      CallSite Placed = Place(Calls, Index);
      Boot.Calls.push_back(Placed);
      if (Placed.Service == "AllocatePool") Boot.AllocationSites.push_back(Placed);
    }
    return Boot;
  }

private:
  CallSite Place(const std::vector<sim::LoggedCall> &Calls, size_t Index) {
    const sim::LoggedCall &Call = Calls[Index];
    CallSite Placed;
    Placed.Id = Call.Id;
    Placed.Service = Call.Service;
    Placed.Serial = Call.ServiceSerial;
    // GetPtr is excluded: its Status is not read as a failure here, whatever value was logged.
    Placed.CleanFailed = EFI_ERROR(Call.Status) && Call.Service != "GetPtr";
    // Lets ApplyPublishFault tell a close made before Run returned from one made by the later boot
    // events.
    Placed.DuringRun =
        Call.Phase == DriverRun::EntryPhase || Call.Phase == DriverRun::LateInstallsPhase;
    // A call that no rule below recognises keeps this value, and ExpectedOutcome reports a test
    // failure for it instead of guessing a result.
    Placed.Kind = Site::Unknown;
    const std::string &Name = Call.Service;
    if (Name == "GetPtr") PlaceGetPtr(Placed);
    if (Name == "LocateProtocol") PlaceLookup(Call, Placed);
    if (Name == "AllocatePool") PlaceAllocation(Call, Placed);
    if (Name == "GetVariable") {
      // The flag marks the end of the gate: GetPtr calls from here on are no longer GateBoard.
      Placed.Kind = Site::ReadSetup;
      SeenVariable_ = true;
    }
    if (Name == "CreateEvent") {
      // Set by the first CreateEvent, whatever its role; from here on a GetPtr counts as
      // PublishBoard.
      SeenEvent_ = true;
      Placed.Kind = EventSite(RegisteredRole(Calls, Index));
    }
    if (Name == "RegisterProtocolNotify") Placed.Kind = RegistrationSite(Call);
    if (Name == "CreateEventEx") {
      // The counter is raised before the comparison, so the first call gives 1 and
      // ReadyToBootEvent1, and the second gives 2 and ReadyToBootEvent2. A third would land on
      // ReadyToBootEvent2 as well, which the next line turns into Unknown.
      Placed.Kind = ++ReadyToBootEvents_ == 1 ? Site::ReadyToBootEvent1 : Site::ReadyToBootEvent2;
      if (ReadyToBootEvents_ > 2) Placed.Kind = Site::Unknown;
    }
    if (Name == "FreePool") Placed.Kind = Site::FreePool;
    if (Name == "CloseEvent") PlaceClose(Call, Placed);
    if (IgnoredService(Name)) Placed.Kind = Site::Ignored;
    return Placed;
  }

  static bool IgnoredService(const std::string &Name) {
    static const std::set<std::string> Names = {"AddMemorySpace",      "GetMemorySpaceDescriptor",
                                                "AllocateMemorySpace", "SetMemorySpaceAttributes",
                                                "ReportStatusCode",    "DisablePorts"};
    return Names.count(Name) != 0;
  }

  // GetPtr calls are told apart only by when they happen: before the first GetVariable, between it
  // and the first CreateEvent, or after that. In the middle stretch just the call at
  // KelvraHookSlot matters; the others are ignored.
  void PlaceGetPtr(CallSite &Placed) {
    if (!SeenVariable_) {
      Placed.Kind = Site::GateBoard;
    } else if (!SeenEvent_) {
      Placed.Kind = HookBoardNames_++ == KelvraHookSlot ? Site::KelvraHookBoard : Site::Ignored;
    } else {
      Placed.Kind = Site::PublishBoard;
    }
  }

  void PlaceLookup(const sim::LoggedCall &Call, CallSite &Placed) {
    // The PCD lookup shares GateBoard with the GetPtr at the gate, because a fault in either is
    // expected to end the same way.
    if (Is(Call, gPcdProtocolGuid)) Placed.Kind = Site::GateBoard;
    if (Is(Call, gEfiStatusCodeRuntimeProtocolGuid)) Placed.Kind = Site::StatusCodeLookup;
    if (Is(Call, gPortDisableProtocolGuid)) Placed.Kind = Site::PortDisableLookup;
    if (Is(Call, gControllerListProtocolGuid)) {
      // The first lookup of this protocol is taken as the one at the entry and later ones as those
      // made while publishing; the awaited protocol below is split in the same way. An additional
      // early lookup in the driver would shift these labels.
      Placed.Kind = ControllerListLookups_++ == 0 ? Site::EntryControllerListLookup
                                                  : Site::PublishControllerListLookup;
    }
    if (Is(Call, gAwaitedProtocolGuid)) {
      Placed.Kind = AwaitedLookups_++ == 0 ? Site::PciIoAwaitedLookup : Site::AwaitedLookupInNotify;
    }
  }

  // Policy record, then each row's conversion, then the list and its records.
  void PlaceAllocation(const sim::LoggedCall &Call, CallSite &Placed) {
    const std::vector<PathOracle> &Oracles = ControllerPathOracles();
    uint64_t Serial = Call.ServiceSerial;
    size_t Size = Call.Arg(1);
    // The first allocation is the policy record or nothing known. Returning in both cases keeps
    // the subtraction below from running with a serial under First.
    if (Serial == 1) {
      if (Size == PolicyRecordSize) Placed.Kind = Site::PolicyRecord;
      return;
    }
    // First is the serial at which the current row's conversion begins. If both conversions took 3
    // allocations, row 0 would own serials 2 to 4, row 1 serials 5 to 7, the list would be 8 and
    // the records 9 and 10.
    uint64_t First = 2;
    for (size_t Row = 0; Row < Oracles.size(); Row++) {
      uint64_t Count = Oracles[Row].WhenFailing.size();
      if (Serial < First + Count) {
        Placed.Kind = Site::PathAllocation;
        Placed.Index = static_cast<int>(Row);
        // One-based within the row: with First at 2, serial 4 is allocation 3.
        Placed.Allocation = static_cast<int>(Serial - First + 1);
        return;
      }
      First += Count;
    }
    if (Serial == First && Size == ListSize) Placed.Kind = Site::ListAllocation;
    if (Serial > First && Serial <= First + Oracles.size() && Size == RecordSize) {
      Placed.Kind = Site::RecordAllocation;
      // Zero-based: the allocation right after the list belongs to record 0.
      Placed.Index = static_cast<int>(Serial - First - 1);
    }
  }

  void PlaceClose(const sim::LoggedCall &Call, CallSite &Placed) {
    // The lookup is made after the whole boot has been played, so it relies on the firmware still
    // holding the state of events already closed. A handle it does not know leaves the call
    // Unknown.
    const sim::EventState *Event =
        Run_.Fw().Events().Find(reinterpret_cast<EFI_EVENT>(Call.Arg(0)));
    if (Event == nullptr) return;
    Placed.Kind = Site::CloseEvent;
    Placed.ClosedRole = EventRole(Run_.Fw(), *Event);
  }

  // Held by reference: the DriverRun must outlive the Classifier, which reads both its log and its
  // event table.
  const DriverRun &Run_;
  bool SeenVariable_ = false;
  bool SeenEvent_ = false;
  int HookBoardNames_ = 0;
  int ControllerListLookups_ = 0;
  int AwaitedLookups_ = 0;
  int ReadyToBootEvents_ = 0;
};

std::vector<uint8_t> PathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  // Not a path: nothing sensible to compare.
  const size_t Size = DevicePathSize(Path);
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Path);
  return std::vector<uint8_t>(Bytes, Bytes + Size);
}

// One conversion on the host build, with allocation FailAt failing (0: none).
std::optional<std::vector<uint8_t>> ConvertOnHost(const char16_t *Text, uint64_t FailAt,
                                                  uint64_t *Allocations, bool *Unclean) {
  sim::ScopedPoolServices Env;
  Env.Pool().FailAllocation(FailAt);
  EFI_DEVICE_PATH_PROTOCOL *Path = TextToDevicePath(Text);
  *Allocations = Env.Pool().Allocations();
  std::optional<std::vector<uint8_t>> Result;
  if (Path != nullptr) {
    Result = PathBytes(Path);
    BootServices->FreePool(Path);
  }
  // The converted path has been freed by now, so a live block is a leak of the conversion itself.
  // The flag is only ever set, never cleared, so one bad run marks the whole oracle.
  if (Env.Pool().LiveCount() != 0 || !Env.Pool().Errors().empty()) *Unclean = true;
  return Result;
}

// The first conversion runs without a fault and counts the allocations; then one conversion per
// allocation fails exactly that one. With 3 allocations, WhenFailing gets 3 entries, and
// PlaceAllocation uses that length as the row's share of serials. A fault-free conversion that
// gives no path leaves Full empty.
PathOracle MakeOracle(const char16_t *Text) {
  PathOracle Oracle;
  uint64_t Allocations = 0;
  Oracle.Full = ConvertOnHost(Text, 0, &Allocations, &Oracle.LeakedOrBadFree)
                    .value_or(std::vector<uint8_t>());
  for (uint64_t FailAt = 1; FailAt <= Allocations; FailAt++) {
    // A separate counter, because a failing conversion may stop early and writing its count to
    // Allocations would move the loop's bound.
    uint64_t Ignored = 0;
    Oracle.WhenFailing.push_back(ConvertOnHost(Text, FailAt, &Ignored, &Oracle.LeakedOrBadFree));
  }
  return Oracle;
}

std::vector<ExpectedRecord> FullRecords() {
  return {ExpectedRecord{false, ExpectedControllerPath(0)},
          ExpectedRecord{false, ExpectedControllerPath(1)}};
}

// Any failed allocation of a conversion gives no path at all.
ExpectedRecord RecordAfterPathFault() {
  return ExpectedRecord{true, {}};
}

} // namespace

// Has to be called before Run.Run(), since it changes the Setup byte and the protocols that the
// boot will find. Serials from a clean boot are only comparable with a run prepared from the same
// Scenario.
void PrepareRun(DriverRun &Run, const Scenario &Board) {
  Run.SetSetupByte(platform::SetupUsbEnableOffset, 0);
  if (Board.ControllerListLate) Run.Late(sim::BootProtocol::ControllerList);
  if (Board.AwaitedAbsent) Run.Without(sim::BootProtocol::Awaited);
}

const char *SiteName(Site Kind) {
  static const std::map<Site, const char *> Names = {
      {Site::None, "no fault"},
      {Site::Unknown, "unplaced call"},
      {Site::Ignored, "call whose failure is ignored"},
      {Site::GateBoard, "board name at the gate"},
      {Site::KelvraHookBoard, "board name in the Kelvra hook"},
      {Site::PublishBoard, "board name in PublishControllerPaths"},
      {Site::PolicyRecord, "policy record allocation"},
      {Site::ReadSetup, "Setup read"},
      {Site::StatusCodeLookup, "status code lookup"},
      {Site::PortDisableLookup, "port-disable lookup"},
      {Site::PciIoEvent, "PCI I/O event"},
      {Site::PciIoRegistration, "PCI I/O registration"},
      {Site::ReadyToBootEvent1, "first ready-to-boot event"},
      {Site::ReadyToBootEvent2, "second ready-to-boot event"},
      {Site::EntryControllerListLookup, "controller-list lookup at the entry"},
      {Site::ControllerListEvent, "controller-list event"},
      {Site::ControllerListRegistration, "controller-list registration"},
      {Site::PublishControllerListLookup, "controller-list lookup in PublishControllerPaths"},
      {Site::PciIoAwaitedLookup, "awaited lookup in OnPciIoArrival"},
      {Site::AwaitedEvent, "awaited event"},
      {Site::AwaitedRegistration, "awaited registration"},
      {Site::AwaitedLookupInNotify, "awaited lookup in OnAwaitedProtocol"},
      {Site::PathAllocation, "controller path allocation"},
      {Site::ListAllocation, "controller list allocation"},
      {Site::RecordAllocation, "controller record allocation"},
      {Site::FreePool, "FreePool"},
      {Site::CloseEvent, "CloseEvent"},
  };
  // A Site missing from the table prints as "?", so a new enumerator needs an entry above to be
  // readable in messages.
  auto Found = Names.find(Kind);
  return Found == Names.end() ? "?" : Found->second;
}

// Gives for example "AllocatePool #4 (controller path allocation row 0, allocation 3)". Index,
// Allocation and ClosedRole are printed only for the kinds for which the classifier fills them in.
std::string Describe(const CallSite &Call) {
  std::string Text = Call.Service + " #" + std::to_string(Call.Serial) + " (" + SiteName(Call.Kind);
  if (Call.Kind == Site::PathAllocation) {
    Text +=
        " row " + std::to_string(Call.Index) + ", allocation " + std::to_string(Call.Allocation);
  }
  if (Call.Kind == Site::RecordAllocation) Text += " " + std::to_string(Call.Index);
  if (Call.Kind == Site::CloseEvent) Text += " of the " + Call.ClosedRole + " event";
  return Text + ")";
}

CleanBoot ClassifyCleanBoot(const Scenario &Board) {
  // PlaceAllocation needs the oracles too; building them first from there would set up a second
  // pool environment while Run is alive.
  ControllerPathOracles(); // on the host pool, before the run's firmware exists
  DriverRun Run;
  PrepareRun(Run, Board);
  // The plan is read from the call log: a board whose clean entry fails is
  // swept all the same.
  (VOID) Run.Run();
  Run.PlayBootEvents();
  return Classifier(Run).Classify();
}

// Built on the first call and shared afterwards, so that call's timing matters while later ones
// merely return the reference.
const std::vector<PathOracle> &ControllerPathOracles() {
  static const std::vector<PathOracle> Oracles = {MakeOracle(ControllerPathTexts[0]),
                                                  MakeOracle(ControllerPathTexts[1])};
  return Oracles;
}

// Spelled out by hand rather than taken from the oracles, so the expected records do not depend on
// TextToDevicePath. The two rows differ in a single byte, and any Row other than 0 gives the
// second path.
std::vector<uint8_t> ExpectedControllerPath(int Row) {
  // ACPI PNP0A03 UID 0, PCI 8.1, PCI 0.3 or 0.4 (function before device), end.
  return testing_env::HexBytes(std::string("02 01 0C 00 D0 41 03 0A 00 00 00 00"
                                           " 01 01 06 00 01 08 01 01 06 00 ") +
                               (Row == 0 ? "03" : "04") + " 00 7F FF 04 00");
}

// The event group is checked first, since a ready-to-boot event is recognised by its group and not
// by a protocol registration. Other events take the role of the first registration with their
// handle, and "unregistered" if there is none.
std::string EventRole(const sim::Firmware &Fw, const sim::EventState &Event) {
  if (Event.HasGroup && sim::SameGuid(Event.Group, gEfiEventReadyToBootGuid)) {
    return ReadyToBootRole;
  }
  for (const sim::NotifyRegistration *Registration : Fw.Protocols().Registrations()) {
    if (Registration->Event == Event.Handle) return RoleOfGuid(Registration->Protocol);
  }
  return "unregistered";
}

// A multiset, because the two ready-to-boot events share one role and both have to be counted.
std::multiset<std::string> OpenImageEventRoles(const DriverRun &Run) {
  std::multiset<std::string> Roles;
  for (const sim::EventState *Event : Run.ImageEvents()) {
    if (!Event->Closed) Roles.insert(EventRole(Run.Fw(), *Event));
  }
  return Roles;
}

// ---- Expected outcomes ----

namespace {

// A clean boot: everything done, every event closed by the boot events.
Expected Baseline() {
  Expected Outcome;
  Outcome.Records = FullRecords();
  Outcome.OpenAfterRun = {PciIoRole, ReadyToBootRole, ReadyToBootRole};
  return Outcome;
}

// The entry fails: it closes the events of earlier steps (Closes calls,
// whichever the fault left) and frees the policy record; with the image
// unloaded nothing of it runs again.
void FailEntry(Expected &Outcome, EFI_STATUS Status, size_t Closes) {
  Outcome.Entry = Status;
  std::vector<std::string> After(Closes, "CloseEvent");
  After.push_back("FreePool");
  Outcome.EntryCallsAfterFault = After;
  Outcome.NothingAfterEntry = true;
  Outcome.HasPolicy = false;
  Outcome.Published = false;
  Outcome.Records.clear();
  Outcome.OpenAfterRun.clear();
}

// The sequence ends at the failing event step, before the MMIO windows, the
// port masks and the controller paths.
void StopAt(Expected &Outcome, EFI_STATUS Status, size_t Closes) {
  FailEntry(Outcome, Status, Closes);
  Outcome.DisablePortsCalls = 0;
}

void NotPublished(Expected &Outcome) {
  Outcome.Published = false;
  Outcome.Records.clear();
}

// Faults of the start-up sequence before the controller paths.
bool ApplyStartupFault(Expected &Outcome, const CallSite &Fault, EFI_STATUS Status) {
  switch (Fault.Kind) {
  case Site::GateBoard:
    // Failing the gate is not an error: the entry returns success without doing its work. The
    // empty call list below must be set after StopAt, which has just put a FreePool into it.
    StopAt(Outcome, EFI_SUCCESS, 0);
    Outcome.EntryCallsAfterFault = std::vector<std::string>();
    Outcome.GatePassed = false;
    Outcome.ProgressReported = false;
    return true;
  case Site::StatusCodeLookup:
    Outcome.ProgressReported = false;
    return true;
  case Site::PolicyRecord:
    StopAt(Outcome, Status, 0);
    Outcome.EntryCallsAfterFault = std::vector<std::string>(); // nothing made, nothing to free
    return true;
  case Site::ReadSetup:
  case Site::KelvraHookBoard:
    // The entry carries on with these faults, so the events and published records of the baseline
    // stay expected; only the setup and port steps drop out.
    Outcome.SetupApplied = false;
    Outcome.DisablePortsCalls = 0;
    return true;
  case Site::PciIoEvent:
    StopAt(Outcome, Status, 0);
    return true;
  case Site::PciIoRegistration: // NotifyOnProtocol closes its event
  case Site::ReadyToBootEvent1: // the PCI I/O event
    // One close in both cases, but of a different event: the one whose registration failed, or the
    // PCI I/O event left by the earlier step.
    StopAt(Outcome, Status, 1);
    return true;
  case Site::ReadyToBootEvent2:
    // The PCI I/O event and the first ready-to-boot event exist by now.
    StopAt(Outcome, Status, 2);
    return true;
  case Site::PortDisableLookup:
    Outcome.DisablePortsCalls = 0;
    return true;
  default:
    return false;
  }
}

// Faults of the controller-list hand-over at the end of the entry, and of the notifications.
bool ApplyDeferredFault(Expected &Outcome, const Scenario &Board, const CallSite &Fault,
                        EFI_STATUS Status) {
  switch (Fault.Kind) {
  case Site::EntryControllerListLookup:
    // Present all along, so the notification registered instead never fires.
    NotPublished(Outcome);
    // The waiting event is still open both when the run returns and after the boot events, so both
    // sets get the role.
    Outcome.OpenAfterRun.insert(ControllerListRole);
    Outcome.OpenAfterBoot.insert(ControllerListRole);
    return true;
  case Site::ControllerListEvent:
  case Site::ControllerListRegistration:
    // The PCI I/O and both ready-to-boot events, after the event that
    // NotifyOnProtocol closes itself when the registration failed. The work
    // of the steps before (windows, port masks) stays.
    FailEntry(Outcome, Status, Fault.Kind == Site::ControllerListRegistration ? 4 : 3);
    return true;
  case Site::PublishControllerListLookup:
    NotPublished(Outcome);
    return true;
  case Site::AwaitedLookupInNotify:
    // Found later only if a signal brings it; with the protocol absent at the
    // PCI I/O arrival the signal is the awaited install itself.
    if (Board.AwaitedAbsent) Outcome.OpenAfterBoot.insert(AwaitedRole);
    return true;
  case Site::PciIoAwaitedLookup:
  case Site::AwaitedEvent:
  case Site::AwaitedRegistration:
    // Accepted with the outcome untouched: the boot is expected to end just like the clean one.
    return true;
  default:
    return false;
  }
}

// Faults inside PublishControllerPaths' allocations, and cleanup calls.
bool ApplyPublishFault(Expected &Outcome, const CallSite &Fault) {
  switch (Fault.Kind) {
  case Site::PublishBoard:
    Outcome.Records.clear(); // no row matches: an empty list
    return true;
  case Site::PathAllocation:
    // Only the row whose conversion failed changes; the other record stays complete.
    Outcome.Records[Fault.Index] = RecordAfterPathFault();
    return true;
  case Site::ListAllocation:
    Outcome.Records.clear();
    Outcome.ListNull = true;
    return true;
  case Site::RecordAllocation:
    // Records made before the failure are kept: a fault at index 1 leaves record 0, and one at
    // index 0 leaves none.
    Outcome.Records.resize(Fault.Index);
    return true;
  case Site::CloseEvent:
    // An event whose close fails stays open. If the close came during the run it is open in both
    // snapshots; if it came with the boot events, only the later one gains the role, as the event
    // was open after the run anyway.
    if (Fault.DuringRun) Outcome.OpenAfterRun.insert(Fault.ClosedRole);
    Outcome.OpenAfterBoot.insert(Fault.ClosedRole);
    return true;
  case Site::FreePool:
  case Site::Ignored:
  case Site::None:
    return true;
  default:
    return false;
  }
}

} // namespace

Expected ExpectedOutcome(const Scenario &Board, const CallSite &Fault, EFI_STATUS Status) {
  Expected Outcome = Baseline();
  // A lookup that fails in the clean boot already fails the same way.
  if (Fault.CleanFailed && Fault.Service == "LocateProtocol") return Outcome;
  // The three handlers accept disjoint sets of sites, and a false return means the outcome was not
  // touched. Site::Unknown is the one kind listed in SiteName that passes through all of them to
  // the failure below.
  if (ApplyStartupFault(Outcome, Fault, Status)) return Outcome;
  if (ApplyDeferredFault(Outcome, Board, Fault, Status)) return Outcome;
  if (ApplyPublishFault(Outcome, Fault)) return Outcome;
  ADD_FAILURE() << "no expectation for " << Describe(Fault);
  return Outcome;
}

} // namespace fault_sweep
