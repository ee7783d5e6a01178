#include "qemu/harness/report.h"

#include "platform/report_writer.h"

namespace harness {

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

BOOLEAN WriteReport(const RunLog &Run, JsonSink Sink) {
  const platform::ReportHooks Bare = {nullptr, nullptr, nullptr};
  return platform::WriteReport(RecordOf(Run), Run.Setup, Bare, Sink);
}

} // namespace harness
