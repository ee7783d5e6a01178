// Everything the harness records while the driver runs: the calls it makes,
// its events, registrations and notifications, its pool blocks, the platform
// protocol calls and the GCD map after the entry. Plain data in fixed arrays,
// so the report can be written from it on the host as in U-Boot.
#pragma once

#include "driver/firmware_services.h"
#include "platform/gcd_map.h"
#include "qemu/harness/scenario_options.h"
#include "qemu/harness/text.h"

namespace harness {

using platform::GcdMap;
using GcdEntry = platform::GcdDescriptor; // the report writer's name for it

constexpr UINTN MaxCalls = 1024; // a whole default boot makes about 125
constexpr UINTN MaxArgs = 7;
constexpr UINTN MaxOutputs = 2;
constexpr UINTN MaxTextUnits = 40;
constexpr UINTN MaxEvents = 32;
constexpr UINTN MaxRegistrations = 32;
constexpr UINTN MaxDispatches = 64;
constexpr UINTN MaxStatusCodes = 16;
constexpr UINTN MaxStatusCodeData = 32;
constexpr UINTN MaxDisablePorts = 16;
constexpr UINTN MaxPoolBlocks = 256;
constexpr UINTN MaxPhases = 1 + BootProtocolCount + 3;
constexpr UINTN MaxErrors = 16;
constexpr UINTN ReportedGcdCapacity = 64;

struct ArgRecord {
  UINT64 Value;
  BOOLEAN HasGuid;
  BOOLEAN HasText;
  UINT8 TextUnits; // as much of the text as fits
  EFI_GUID Guid;
  CHAR16 Text[MaxTextUnits];
};

struct CallRecord {
  const char *Service; // as UEFI spells it, the simulator's names
  UINT8 ArgCount;
  UINT8 OutputCount;
  BOOLEAN Returned;
  UINT8 Phase;          // index into RunRecord::Phases
  UINT8 Depth;          // number of recorded calls it runs inside
  BOOLEAN Injected;     // failed by the scenario's --fail-call
  UINT64 ServiceSerial; // 1 for the first call of this service
  EFI_TPL Tpl;          // current TPL when the call was made
  // The status returned; for a service that returns something else, that
  // value (RaiseTPL: the old TPL, GetPtr: the pointer); 0 for VOID services.
  UINT64 Status;
  ArgRecord Args[MaxArgs];
  UINT64 Outputs[MaxOutputs];
};

struct EventRecord {
  EFI_EVENT Handle;
  const char *CreatedBy; // "CreateEvent" or "CreateEventEx"
  UINT32 Type;
  EFI_TPL Tpl;
  EFI_EVENT_NOTIFY Notify; // the driver's function
  VOID *Context;           // the driver's context
  BOOLEAN HasGroup;
  BOOLEAN Closed;
  BOOLEAN Pending; // signalled, its notify not yet run
  UINT8 CreatedDuring;
  UINT8 ClosedDuring;
  EFI_GUID Group;
  UINT64 Signals;
  UINT64 Notifies;
};

struct RegistrationRecord {
  VOID *Key;
  EFI_GUID Protocol;
  UINTN Event; // index into Events
  UINT8 RegisteredDuring;
  BOOLEAN Removed;
  UINT64 Signals;
};

struct DispatchRecord {
  UINTN Event;
  EFI_TPL Tpl; // measured inside the notification
  UINT8 During;
};

struct StatusCodeRecord {
  UINT32 Type;
  UINT32 Value;
  UINT32 Instance;
  BOOLEAN HasCallerId;
  EFI_GUID CallerId;
  UINT64 DataPointer;
  UINTN DataSize; // the whole EFI_STATUS_CODE_DATA block, as far as it fits
  UINT8 Data[MaxStatusCodeData];
};

struct DisablePortsRecord {
  UINT64 This;
  UINT64 Reserved;
  UINT32 MaskA;
  UINT32 MaskB;
};

struct PoolRecord {
  UINT64 Address;
  UINT64 Size;
  UINT32 Type;
  UINT64 Serial; // counts every allocation asked for, failed ones too, from 1
  UINT8 AllocatedDuring;
  BOOLEAN Live;
};

struct RunRecord {
  Scenario Setup;
  UINTN SetupSize; // with Setup.NoSetup clear

  const char *Phases[MaxPhases];
  UINTN PhaseCount;
  UINT8 CurrentPhase;
  UINT8 CallDepth; // recorded calls running now

  const UINT8 *ImageBase;
  UINT64 ImageSize;
  EFI_HANDLE DriverHandle;
  EFI_STATUS EntryStatus;
  BOOLEAN ImageUnloaded; // by the firmware, after the entry returned

  CallRecord Calls[MaxCalls];
  UINTN CallCount;
  EventRecord Events[MaxEvents];
  UINTN EventCount;
  RegistrationRecord Registrations[MaxRegistrations];
  UINTN RegistrationCount;
  DispatchRecord Dispatches[MaxDispatches];
  UINTN DispatchCount;
  StatusCodeRecord StatusCodes[MaxStatusCodes];
  UINTN StatusCodeCount;
  DisablePortsRecord DisablePorts[MaxDisablePorts];
  UINTN DisablePortsCount;
  PoolRecord Pool[MaxPoolBlocks];
  UINTN PoolCount;
  UINT64 PoolRequests; // allocations asked for, failed ones included

  GcdEntry GcdAfterEntry[ReportedGcdCapacity]; // clipped to the reported range
  UINTN GcdAfterEntryCount;

  // The platform protocols installed so far.
  BOOLEAN Installed[BootProtocolCount];
  // The controller-list instance the harness installed, null when none.
  const CONTROLLER_LIST_PROTOCOL *ControllerList;

  TextBuffer Errors[MaxErrors];
  UINTN ErrorCount;
  // A record that did not fit: the report would be incomplete, so the
  // harness fails instead.
  BOOLEAN Overflowed;
};

// What the controller-list block holds before the driver writes it, as the
// simulator's producer fills it: bytes 0..7 and 9..15 hold 0xC0 | offset, the
// count and the list pointer hold garbage.
constexpr UINT8 ControllerListPatternBase = 0xC0;
constexpr UINT8 ControllerListGarbageCount = 0xEE;
constexpr UINT64 ControllerListGarbagePointer = 0xBAADF00DBAADF00DULL;

constexpr UINT64 GcdReportBase = 0xFEDC0000;
constexpr UINT64 GcdReportEnd = 0xFEDE0000;

VOID RecordError(RunRecord &Run, const char *Message, const char *Detail = nullptr);
// Adds a phase and makes it the current one.
VOID BeginPhase(RunRecord &Run, const char *Name);
// The driver's live pool block at Address, or null.
const PoolRecord *LiveBlock(const RunRecord &Run, UINT64 Address);
// The map's descriptors between GcdReportBase and GcdReportEnd, clipped.
VOID SnapshotGcd(RunRecord &Run, const GcdMap &Map);

} // namespace harness
