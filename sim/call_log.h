// The call log: every call through a table, with its arguments, outputs,
// status and the boot phase the host had begun when it was made, and the
// faults injected into chosen calls of a service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "driver/firmware_services.h"
#include "platform/service_args.h"
#include "platform/services.h"

namespace sim {

// The simulator serves, logs and checks the services as the platform lists them.
using platform::ArgDecl;
using platform::ArgKind;
using platform::ArgNull;
using platform::ArgOf;
using platform::ArgsOf;
using platform::BootServiceCount;
using platform::DxeServiceCount;
using platform::FirstOf;
using platform::PcdServiceCount;
using platform::PortDisableServiceCount;
using platform::RuntimeServiceCount;
using platform::Service;
using platform::ServiceAt;
using platform::ServiceCount;
using platform::ServiceName;
using platform::ServiceTable;
using platform::SlotOf;
using platform::StatusCodeServiceCount;
using platform::TableOf;

// One argument of a logged call: its value as 64 bits, and the GUID or the
// CHAR16 text it points to where the service takes one. In/out arguments
// (GetVariable's DataSize, AllocateMemorySpace's BaseAddress) are logged by
// the value they point to on entry; what the service wrote back is in Outputs.
struct CallArg {
  uint64_t Value = 0;
  bool HasGuid = false;
  EFI_GUID Guid = {};
  bool HasText = false;
  std::u16string Text;
};

struct LoggedCall {
  platform::Service Id = platform::Service::Unlisted;
  std::string Service;       // as UEFI spells it: "LocateProtocol", "GetPtr", ...
  std::vector<CallArg> Args; // in the order of the service's parameters
  // Values the service wrote through its out parameters (event, registration,
  // interface, buffer, data size, base address), in parameter order.
  std::vector<uint64_t> Outputs;
  // The status returned; for a service that returns something else, that
  // value (RaiseTPL: the old TPL, GetPtr: the pointer); 0 for VOID services.
  EFI_STATUS Status = 0;
  bool Returned = false;      // false while the call is still running
  bool Injected = false;      // failed by FailCall
  EFI_TPL Tpl = 0;            // current TPL when the call was made
  unsigned Depth = 0;         // number of table calls it runs inside
  uint64_t ServiceSerial = 0; // 1 for the first call of this service
  std::string Phase;          // the boot phase begun last; "" before the first

  uint64_t Arg(size_t Index) const { return Index < Args.size() ? Args[Index].Value : 0; }
  const EFI_GUID *Guid(size_t Index) const; // null when that argument has no GUID
  std::u16string Text(size_t Index) const;  // empty when that argument has no text
};

// A stretch of the boot the host names: "entry", a late install, a boot event.
struct PhaseRecord {
  std::string Name;
  size_t Calls = 0; // calls logged while it was the current phase
};

// The log never holds more calls than this: an image that calls without end
// would otherwise take all memory.
constexpr size_t MaxLoggedCalls = 1000000;

// What a fault handler may read about the run at any moment, even while the
// log is torn down: plain fixed storage that the log keeps up to date and that
// outlives it. The log only writes to it.
struct CallWatch {
  static constexpr size_t NameSize = 120;
  static constexpr size_t MaxOpen = 32;
  struct OpenCall {
    char Service[48];
    uint64_t Caller; // return address of the table call
  };
  char Phase[NameSize];
  OpenCall Open[MaxOpen];
  unsigned Depth;         // open calls; those past MaxOpen are counted only
  void (*TooManyCalls)(); // called instead of logging call MaxLoggedCalls + 1
};

class CallLog {
public:
  // Keeps W up to date from now on (null: no longer).
  void SetWatch(CallWatch *W);
  // The return address into the caller of the call just begun.
  void NoteCaller(const void *ReturnAddress);

  const std::vector<LoggedCall> &Calls() const { return Calls_; }
  std::vector<LoggedCall> CallsOf(const std::string &Service) const;
  std::vector<LoggedCall> CallsOf(platform::Service Id) const { return CallsOf(ServiceName(Id)); }
  size_t CallCount(const std::string &Service) const; // over the log's life
  size_t CallCount(platform::Service Id) const { return CallCount(ServiceName(Id)); }
  std::vector<std::string> CallSequence() const; // service names in call order
  std::vector<std::string> CallSequenceSince(size_t CallIndex) const;

  // Boot phases: each call made from now on is tagged with Name, until the
  // next phase begins. Phases are kept in the order begun, empty ones too.
  void BeginPhase(const std::string &Name);
  const std::string &CurrentPhase() const { return Current_; }
  const std::vector<PhaseRecord> &Phases() const { return Phases_; }
  std::vector<LoggedCall> CallsIn(const std::string &Phase) const;

  // Fault injection: the call of Service whose serial is N fails with Status.
  // Serials count every call of that service through the tables over the
  // log's life, from 1 (so CallsOf(Service)[N - 1] is the failed call).
  // A failed call changes nothing, writes no out parameter (LocateProtocol
  // clears *Interface) and returns Status; a failed GetPtr gives null, a
  // failed RaiseTPL keeps the TPL and returns it.
  void FailCall(platform::Service Id, uint64_t N, EFI_STATUS Status);
  void FailCallsFrom(platform::Service Id, uint64_t N, EFI_STATUS Status);
  void ClearFaults();

  // For the table entries: a call begins (made at Tpl) and ends. Begin gives
  // the call's index and returns true when a fault hits it, with its status.
  bool Begin(platform::Service Id, const char *Name, std::vector<CallArg> Args, EFI_TPL Tpl,
             size_t *Index, EFI_STATUS *FaultStatus);
  void End(size_t Index, EFI_STATUS Status);
  void AddOutput(size_t Index, uint64_t Value) { Calls_[Index].Outputs.push_back(Value); }

private:
  struct Fault {
    uint64_t From;
    uint64_t To; // inclusive; UINT64_MAX for "from N on"
    EFI_STATUS Status;
  };

  std::vector<LoggedCall> Calls_;
  std::map<std::string, uint64_t> CallCounts_;
  std::map<platform::Service, std::vector<Fault>> Faults_;
  unsigned Depth_ = 0;
  CallWatch *Watch_ = nullptr;
  std::string Current_;
  std::vector<PhaseRecord> Phases_;
};

} // namespace sim
