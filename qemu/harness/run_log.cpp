/*
 * Fills the log's fixed arrays and lends them to the report writer. Each append checks its array's
 * capacity first; when it is full, the new item is dropped, Overflowed is set and the earlier
 * entries stay. RecordOf then builds spans and a call reader that point into the same RunLog, so
 * the log must outlive the record.
 */
#include "qemu/harness/run_log.h"

#include "platform/report_writer.h"

namespace harness {

VOID RecordError(RunLog &Run, const char *Message, const char *Detail) {
  if (Run.ErrorCount == MaxErrors) {
    Run.Overflowed = TRUE;
    return;
  }
  TextBuffer &Error = Run.Errors[Run.ErrorCount];
  // Keeps the address of the text, so what is appended below shows through it.
  Run.ErrorTexts[Run.ErrorCount++] = Error.Text;
  Error.Clear();
  Error.Append(Message);
  if (Detail != nullptr) Error.Append(Detail);
}

VOID BeginPhase(RunLog &Run, const char *Name) {
  if (Run.PhaseCount == MaxPhases) {
    Run.Overflowed = TRUE;
    return;
  }
  Run.Phases[Run.PhaseCount] = Name;
  // The first phase gets index 0; when the array is full, the previous phase stays current.
  Run.CurrentPhase = Run.PhaseCount++;
}

VOID SnapshotGcd(RunLog &Run, const GcdMap &Map) {
  // Starting from zero makes a second snapshot replace the first.
  Run.GcdAfterEntryCount = 0;
  for (UINTN Index = 0; Index < Map.Count(); Index++) {
    platform::GcdDescriptor Entry = Map.At(Index);
    if (!platform::ClipToReport(&Entry)) continue;
    // Tested after clipping, so descriptors outside the range use no slot; a 65th inside it sets
    // Overflowed.
    if (Run.GcdAfterEntryCount == ReportedGcdCapacity) {
      Run.Overflowed = TRUE;
      return;
    }
    Run.GcdAfterEntry[Run.GcdAfterEntryCount++] = Entry;
  }
}

namespace {

BOOLEAN ReadCall(const VOID *Context, UINTN Index, CallRecord *Out) {
  const RunLog &Run = *static_cast<const RunLog *>(Context);
  if (Index >= Run.CallCount) return FALSE;
  *Out = Run.Calls[Index];
  return TRUE;
}

template <typename T> platform::Span<T> SpanOf(const T *Items, UINTN Count) {
  return platform::Span<T>{Items, Count};
}

} // namespace

// Counts are copied while the items stay in Run, so build the record after the last entry is
// logged.
platform::RunRecord RecordOf(const RunLog &Run) {
  platform::RunRecord Record = {};
  Record.Board = Run.Setup.Board;
  Record.BoardUnits = Run.Setup.BoardUnits;
  Record.SetupSize = Run.SetupSize;
  Record.Phases = SpanOf<const char *>(Run.Phases, Run.PhaseCount);
  Record.Image = {"\\BoardPolicyDxe.efi", Run.ImageBase, Run.ImageSize, Run.DriverHandle};
  // The harness runs the entry at once; U-Boot unloads an image that failed.
  Record.Entry = {TRUE, Run.EntryStatus, Run.ImageUnloaded};
  Record.PoolRequests = Run.PoolRequests;
  Record.Calls = {ReadCall, &Run, Run.CallCount};
  Record.Events = SpanOf(Run.Events, Run.EventCount);
  Record.Registrations = SpanOf(Run.Registrations, Run.RegistrationCount);
  Record.Dispatches = SpanOf(Run.Dispatches, Run.DispatchCount);
  Record.StatusCodes = SpanOf(Run.StatusCodes, Run.StatusCodeCount);
  Record.DisablePorts = SpanOf(Run.DisablePorts, Run.DisablePortsCount);
  Record.Pool = SpanOf(Run.Pool, Run.PoolCount);
  Record.GcdAfterEntry = SpanOf(Run.GcdAfterEntry, Run.GcdAfterEntryCount);
  Record.ControllerList = Run.ControllerList;
  Record.Errors = SpanOf<const char *>(Run.ErrorTexts, Run.ErrorCount);
  return Record;
}

} // namespace harness
