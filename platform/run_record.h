// A run as both firmwares record it and the report writer reads it: the
// calls with their arguments, outputs, status, phase, depth and TPL, the
// events, registrations and notify dispatches, the platform protocol calls,
// the pool, the GCD map after the entry, the controller-list block and the
// entry's outcome. Plain records over spans: the harness points them at its
// fixed storage, the simulator at records it fills from its own tables when
// it writes the report.
#pragma once

#include "driver/firmware_services.h"
#include "platform/gcd_map.h"
#include "platform/services.h"

namespace platform {

constexpr UINTN NoPhase = ~static_cast<UINTN>(0); // before the first phase
constexpr UINTN NoEvent = ~static_cast<UINTN>(0); // an event the record does not hold
constexpr const char *EntryPhaseName = "entry";

// One argument of a call: its value, and the GUID or the text read through it.
// Text is a view the recorder keeps alive: the harness keeps the first
// MaxKeptTextUnits units, the simulator the whole text.
struct ArgRecord {
  UINT64 Value;
  BOOLEAN HasGuid;
  BOOLEAN HasText;
  EFI_GUID Guid;
  const CHAR16 *Text;
  UINTN TextUnits;
};
constexpr UINTN MaxKeptTextUnits = 40;

struct CallRecord {
  Service Id;
  const char *Name; // the logged name, for a service outside the list
  const ArgRecord *Args;
  UINTN ArgCount;
  const UINT64 *Outputs; // what the service wrote through its out parameters
  UINTN OutputCount;
  BOOLEAN Returned;
  BOOLEAN Injected;     // failed by the scenario's --fail-call
  UINTN Phase;          // index into RunRecord::Phases, NoPhase before the first
  UINTN Depth;          // number of recorded calls it runs inside
  UINT64 ServiceSerial; // 1 for the first call of this service
  EFI_TPL Tpl;          // current TPL when the call was made
  // The status returned; for a service that returns something else, that
  // value (RaiseTPL: the old TPL, GetPtr: the pointer); 0 for VOID services.
  UINT64 Status;
};

// Calls come one at a time: the simulator logs up to a million, too many to
// hold as records at once. Read fills *Out with call Index (its views stay
// valid until the next Read) and returns false past the end.
struct CallReader {
  BOOLEAN (*Read)(const VOID *Context, UINTN Index, CallRecord *Out);
  const VOID *Context;
  UINTN Count;
};

struct EventRecord {
  EFI_EVENT Handle;
  Service CreatedBy; // CreateEvent or CreateEventEx
  UINT32 Type;
  EFI_TPL Tpl;
  EFI_EVENT_NOTIFY Notify; // the driver's function
  VOID *Context;           // the driver's context
  BOOLEAN HasGroup;
  BOOLEAN Closed;
  BOOLEAN Pending; // signalled, its notify not yet run
  UINTN CreatedDuring;
  UINTN ClosedDuring;
  EFI_GUID Group;
  UINT64 Signals;
  UINT64 Notifies;
};

struct RegistrationRecord {
  VOID *Key;
  EFI_GUID Protocol;
  UINTN Event; // index into Events, NoEvent when unknown
  UINTN RegisteredDuring;
  BOOLEAN Removed;
  UINT64 Signals;
};

struct DispatchRecord {
  UINTN Event; // index into Events, NoEvent when unknown
  EFI_TPL Tpl; // measured inside the notification
  UINTN During;
};

struct StatusCodeRecord {
  UINT32 Type;
  UINT32 Value;
  UINT32 Instance;
  BOOLEAN HasCallerId;
  EFI_GUID CallerId;
  UINT64 DataPointer;
  const UINT8 *Data; // the EFI_STATUS_CODE_DATA block, as far as the recorder kept it
  UINTN DataSize;
};

struct DisablePortsRecord {
  UINT64 This;
  UINT64 Reserved;
  UINT32 MaskA;
  UINT32 MaskB;
};

// A pool block of the driver; the report reads a block's bytes only while it is live.
struct PoolRecord {
  UINT64 Address;
  UINT64 Size;
  UINT32 Type;
  UINT64 Serial; // counts every allocation asked for, failed ones too, from 1
  UINTN AllocatedDuring;
  BOOLEAN Live;
};

template <typename T> struct Span {
  const T *Items;
  UINTN Count;
};

struct ImageRecord {
  const char *Path; // UTF-8, already made safe for one line
  const UINT8 *Base;
  UINT64 Size;
  EFI_HANDLE Handle;
};

struct EntryRecord {
  BOOLEAN Ran; // false: the dispatcher never started it
  EFI_STATUS Status;
  BOOLEAN ImageUnloaded; // by the firmware, after the entry returned
};

struct RunRecord {
  const CHAR16 *Board; // the board name the PCD served
  UINTN BoardUnits;
  UINTN SetupSize; // unless the scenario has no Setup
  Span<const char *> Phases;
  ImageRecord Image;
  EntryRecord Entry;
  UINT64 PoolRequests; // allocations asked for from the entry on, failed ones included
  CallReader Calls;    // in the order made, so in phase order
  Span<EventRecord> Events;
  Span<RegistrationRecord> Registrations;
  Span<DispatchRecord> Dispatches;
  Span<StatusCodeRecord> StatusCodes;
  Span<DisablePortsRecord> DisablePorts;
  Span<PoolRecord> Pool;
  Span<GcdDescriptor> GcdAfterEntry; // clipped to GcdReportBase..GcdReportEnd
  // The controller-list block the firmware installed, null when none.
  const CONTROLLER_LIST_PROTOCOL *ControllerList;
  Span<const char *> Errors; // UTF-8, already made safe for one line
};

// The stretch of the GCD map the report shows.
constexpr UINT64 GcdReportBase = 0xFEDC0000;
constexpr UINT64 GcdReportEnd = 0xFEDE0000;
// Descriptor clipped to the reported stretch; false when it lies outside.
BOOLEAN ClipToReport(GcdDescriptor *Descriptor);

} // namespace platform
