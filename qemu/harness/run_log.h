// Everything the harness records while the driver runs, in the platform's
// records (platform/run_record.h) held in fixed arrays: the calls it makes,
// its events, registrations and notifications, its pool blocks, the platform
// protocol calls and the GCD map after the entry.
#pragma once

#include "driver/firmware_services.h"
#include "platform/gcd_map.h"
#include "platform/run_record.h"
#include "qemu/harness/scenario_options.h"
#include "qemu/harness/text.h"

namespace harness {

using platform::ArgRecord;
using platform::CallRecord;
using platform::DisablePortsRecord;
using platform::DispatchRecord;
using platform::EventRecord;
using platform::GcdMap;
using platform::PoolRecord;
using platform::RegistrationRecord;
using platform::StatusCodeRecord;

constexpr UINTN MaxCalls = 1024; // a whole default boot makes about 125
constexpr UINTN MaxArgs = 7;
constexpr UINTN MaxOutputs = 2;
constexpr UINTN MaxTextUnits = platform::MaxKeptTextUnits;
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

// What a call's record points at: its arguments, outputs and texts.
struct CallStorage {
  ArgRecord Args[MaxArgs];
  UINT64 Outputs[MaxOutputs];
  CHAR16 Text[MaxArgs][MaxTextUnits];
};

// The platform's records in fixed storage, filled as the driver runs.
struct RunLog {
  Scenario Setup;
  UINTN SetupSize; // with Setup.NoSetup clear

  const char *Phases[MaxPhases];
  UINTN PhaseCount;
  UINTN CurrentPhase;
  UINTN CallDepth; // recorded calls running now

  const UINT8 *ImageBase;
  UINT64 ImageSize;
  EFI_HANDLE DriverHandle;
  EFI_STATUS EntryStatus;
  BOOLEAN ImageUnloaded; // by the firmware, after the entry returned

  CallRecord Calls[MaxCalls];
  CallStorage CallData[MaxCalls];
  UINTN CallCount;
  EventRecord Events[MaxEvents];
  UINTN EventCount;
  RegistrationRecord Registrations[MaxRegistrations];
  UINTN RegistrationCount;
  DispatchRecord Dispatches[MaxDispatches];
  UINTN DispatchCount;
  StatusCodeRecord StatusCodes[MaxStatusCodes];
  UINT8 StatusCodeData[MaxStatusCodes][MaxStatusCodeData];
  UINTN StatusCodeCount;
  DisablePortsRecord DisablePorts[MaxDisablePorts];
  UINTN DisablePortsCount;
  PoolRecord Pool[MaxPoolBlocks];
  UINTN PoolCount;
  UINT64 PoolRequests; // allocations asked for, failed ones included

  platform::GcdDescriptor GcdAfterEntry[ReportedGcdCapacity]; // clipped to the reported range
  UINTN GcdAfterEntryCount;

  // The platform protocols installed so far.
  BOOLEAN Installed[BootProtocolCount];
  // The controller-list instance the harness installed, null when none.
  const CONTROLLER_LIST_PROTOCOL *ControllerList;

  TextBuffer Errors[MaxErrors];
  const char *ErrorTexts[MaxErrors]; // each Errors[i].Text, as the report takes them
  UINTN ErrorCount;
  // A record that did not fit: the report would be incomplete, so the
  // harness fails instead.
  BOOLEAN Overflowed;
};

VOID RecordError(RunLog &Run, const char *Message, const char *Detail = nullptr);
// Adds a phase and makes it the current one.
VOID BeginPhase(RunLog &Run, const char *Name);
// The map's descriptors between GcdReportBase and GcdReportEnd, clipped.
VOID SnapshotGcd(RunLog &Run, const GcdMap &Map);
// The log as the platform's report writer reads it.
platform::RunRecord RecordOf(const RunLog &Run);

} // namespace harness
