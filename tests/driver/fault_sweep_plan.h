// The model behind the fault sweeps: the calls of a clean boot of the driver
// image sorted by the step they belong to, and the outcome that the driver's
// failure rules give when exactly one of them fails.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/testing/driver_harness.h"

namespace fault_sweep {

// The boards a sweep runs on. Both switch every read port off (Setup byte
// 510 = 0), so that the port-disable call is part of the sequence.
struct Scenario {
  const char *Name;
  bool ControllerListLate; // installed after the entry: published from its notification
  bool AwaitedAbsent;      // missing at the first PCI I/O: the awaited notification is made
};
void PrepareRun(testing_env::DriverRun &Run, const Scenario &Board);

enum class Site {
  None,      // no fault
  Unknown,   // a call the model does not place: the plan is out of date
  Ignored,   // a call whose failure the rules ignore (DXE services, progress code, ...)
  GateBoard, // LocateProtocol(PCD) or GetPtr at the board gate
  KelvraHookBoard,
  PublishBoard,
  PolicyRecord,
  ReadSetup,
  StatusCodeLookup,
  PortDisableLookup,
  PciIoEvent,
  PciIoRegistration,
  ReadyToBootEvent1,
  ReadyToBootEvent2,
  EntryControllerListLookup,
  ControllerListEvent,
  ControllerListRegistration,
  PublishControllerListLookup,
  PciIoAwaitedLookup,
  AwaitedEvent,
  AwaitedRegistration,
  AwaitedLookupInNotify,
  PathAllocation, // Index: controller row, Allocation: 1-based within its conversion
  ListAllocation,
  RecordAllocation, // Index: record
  FreePool,
  CloseEvent, // ClosedRole: the event it closes
};
const char *SiteName(Site Kind);

struct CallSite {
  platform::Service Id = platform::Service::Unlisted;
  std::string Service;
  uint64_t Serial = 0; // the service's call serial, also the pool serial for AllocatePool
  Site Kind = Site::None;
  int Index = 0;
  int Allocation = 0;
  bool CleanFailed = false; // the call failed in the clean boot as well
  bool DuringRun = false;   // made before Run() returned (entry and late installs)
  std::string ClosedRole;
};
std::string Describe(const CallSite &Call);

struct CleanBoot {
  std::vector<CallSite> Calls;           // every call of the clean boot, in order
  std::vector<CallSite> AllocationSites; // AllocatePool calls, by pool serial
};
CleanBoot ClassifyCleanBoot(const Scenario &Board);

// A controller row converted on the host build, whole and with each of its
// allocations failing in turn (each of which must give null).
struct PathOracle {
  std::vector<uint8_t> Full;
  std::vector<std::optional<std::vector<uint8_t>>> WhenFailing; // [k - 1]: allocation k failed
  bool LeakedOrBadFree = false;
};
const std::vector<PathOracle> &ControllerPathOracles();
std::vector<uint8_t> ExpectedControllerPath(int Row); // the binary form of each row's text

// A record's path is its row's exact bytes, or null where an allocation of
// its conversion failed; nothing else.
struct ExpectedRecord {
  bool NullPath = false;
  std::vector<uint8_t> Path;
};

struct Expected {
  EFI_STATUS Entry = EFI_SUCCESS;
  bool GatePassed = true;
  bool ProgressReported = true;
  bool HasPolicy = true;
  bool SetupApplied = true;
  // Where the entry ends early: the services it still calls after the
  // failing call (the closing of what earlier steps made).
  std::optional<std::vector<std::string>> EntryCallsAfterFault;
  bool NothingAfterEntry = false; // no call at all once the entry has returned
  size_t DisablePortsCalls = 1;
  bool Published = true;
  bool ListNull = false;
  std::vector<ExpectedRecord> Records;
  std::multiset<std::string> OpenAfterRun;
  std::multiset<std::string> OpenAfterBoot;
};
Expected ExpectedOutcome(const Scenario &Board, const CallSite &Fault, EFI_STATUS Status);

// "pci-io", "ready-to-boot", "controller-list", "awaited" or "unregistered".
std::string EventRole(const sim::Firmware &Fw, const sim::EventState &Event);
std::multiset<std::string> OpenImageEventRoles(const testing_env::DriverRun &Run);

} // namespace fault_sweep
