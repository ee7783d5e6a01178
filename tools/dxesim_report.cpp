// The report as data: the simulator's tables given to the platform's report
// writer as its records, and the writer's text read back into one JSON
// document that both outputs print.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/firmware_names.h"
#include "platform/report_writer.h"
#include "sim/call_log_reader.h"
#include "sim/pool.h"
#include "tools/dxesim.h"
#include "tools/text_format.h"

namespace dxesim {

using json = nlohmann::ordered_json;

// The longest result for widths up to 16 is "0x", 16 digits and the null, 19 bytes, which fits in
// Text. With Digits 0 the value 0 still prints as 0x0.
std::string Hex(uint64_t Value, int Digits) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

std::string StatusName(EFI_STATUS Status) {
  return FirmwareStatusText(Status);
}

namespace {

// The simulator's tables as the platform's records, filled when the report
// is written. Calls are read one at a time from the log itself.
struct Records {
  // Records borrows the firmware and the run, so both must outlive it. RecordOf hands out pointers
  // into the vectors and strings below, so they must not change between that call and the end of
  // WriteReport.
  const sim::Firmware &Fw;
  const SimulatedRun &Run;
  const sim::CallLogReader Log;
  std::u16string Board;
  std::string Path;
  std::vector<std::string> Notes;
  std::vector<platform::EventRecord> Events;
  std::vector<platform::RegistrationRecord> Registrations;
  std::vector<platform::DispatchRecord> Dispatches;
  std::vector<platform::StatusCodeRecord> StatusCodes;
  std::vector<platform::DisablePortsRecord> DisablePorts;
  std::vector<platform::PoolRecord> Pool;
  // Owns the texts that Errors points into.
  std::vector<std::string> ErrorTexts;
  std::vector<const char *> Errors;

  Records(const sim::Firmware &Firmware, const SimulatedRun &Outcome)
      : Fw(Firmware), Run(Outcome), Log(Firmware.CallLog()) {}
  const std::vector<sim::LoggedCall> &Calls() const { return Fw.CallLog().Calls(); }
};

size_t PhaseOfCall(const Records &R, size_t Index) {
  return R.Log.PhaseOfCall(Index);
}

// The phase of the last successful call of Service that gave Value as its
// first output: a pool address may have served an earlier, freed block.
size_t PhaseOfOutput(const Records &R, const std::string &Service, uint64_t Value) {
  // Runs from the newest call to the oldest; the test comes before the decrement, so the unsigned
  // index stops at 0 without wrapping. If calls 4 and 9 both returned the same address, call 9 is
  // found.
  for (size_t I = R.Calls().size(); I-- > 0;) {
    const sim::LoggedCall &C = R.Calls()[I];
    // Failed calls are passed over, as their outputs say nothing, and Outputs is tested for being
    // empty before its first element is read.
    if (C.Service == Service && !EFI_ERROR(C.Status) && !C.Outputs.empty() && C.Outputs[0] == Value)
      return PhaseOfCall(R, I);
  }
  return platform::NoPhase;
}

// Gives an event's position in All. The report refers to events by that position, so R.Events has
// to be filled in the same order. NoEvent means the handle is not in the list.
size_t EventIndex(const std::vector<const sim::EventState *> &All, EFI_EVENT Handle) {
  for (size_t Index = 0; Index < All.size(); Index++) {
    if (All[Index]->Handle == Handle) return Index;
  }
  return platform::NoEvent;
}

size_t ClosedDuring(const Records &R, uint64_t Handle) {
  for (size_t I = 0; I < R.Calls().size(); ++I) {
    const sim::LoggedCall &C = R.Calls()[I];
    // Counts only a CloseEvent that came back with success: a call still under way or refused did
    // not close the event. The first match is taken.
    if (C.Id == platform::Service::CloseEvent && C.Arg(0) == Handle && C.Returned &&
        !EFI_ERROR(C.Status))
      return PhaseOfCall(R, I);
  }
  return platform::NoPhase;
}

// The phase a notify ran in: the last of its name begun before it started.
size_t PhaseNamed(const Records &R, const sim::NotifyDispatch &D) {
  size_t Found = platform::NoPhase;
  const platform::Span<const char *> Phases = R.Log.Phases();
  // Bounds the search, so a later phase with the same name is not taken.
  const size_t Begun = R.Log.PhaseOfCall(D.CallIndex); // the last phase begun by then
  // Each match overwrites the one before, so the last wins. With phases A, B, A and Begun 2 the
  // result for A is 2; with Begun 1 it is 0. When no phase had begun, the loop does not run and
  // NoPhase is returned.
  for (size_t Phase = 0; Begun != platform::NoPhase && Phase <= Begun; Phase++) {
    if (D.Phase == Phases.Items[Phase]) Found = Phase;
  }
  return Found;
}

void FillEvents(Records &R) {
  // Taken once and used for the events, the registrations and the dispatches, so that the indexes
  // in all three agree.
  const std::vector<const sim::EventState *> All = R.Fw.Events().All();
  for (const sim::EventState *E : All) {
    const uint64_t Handle = reinterpret_cast<uint64_t>(E->Handle);
    // Preset, because the result of the lookup is ignored and the record needs a defined value in
    // any case.
    platform::Service CreatedBy = platform::Service::CreateEvent;
    (VOID) platform::FindService(E->CreatedBy.data(), E->CreatedBy.size(), &CreatedBy);
    // The creating service's first output is the event handle, so the search by name and handle
    // gives the phase of creation. An event without a successful close gets NoPhase.
    R.Events.push_back(platform::EventRecord{
        E->Handle, CreatedBy, E->Type, E->Tpl, E->Notify, E->Context, E->HasGroup, E->Closed,
        E->Pending, PhaseOfOutput(R, E->CreatedBy, Handle), ClosedDuring(R, Handle), E->Group,
        E->Signals, E->Notifies});
  }
  // The key plays the part the handle plays for events: it is the first output of
  // RegisterProtocolNotify.
  for (const sim::NotifyRegistration *Entry : R.Fw.Protocols().Registrations())
    R.Registrations.push_back(platform::RegistrationRecord{
        Entry->Key, Entry->Protocol, EventIndex(All, Entry->Event),
        PhaseOfOutput(R, "RegisterProtocolNotify", reinterpret_cast<uint64_t>(Entry->Key)),
        Entry->Removed, Entry->Signals});
  for (const sim::NotifyDispatch &D : R.Fw.Events().Dispatches())
    R.Dispatches.push_back(
        platform::DispatchRecord{EventIndex(All, D.Event), D.Tpl, PhaseNamed(R, D)});
}

void FillBoard(Records &R) {
  for (const sim::ReportedStatusCode &S : R.Fw.Board().StatusCodes())
    R.StatusCodes.push_back(platform::StatusCodeRecord{S.Type, S.Value, S.Instance, S.HasCallerId,
                                                       S.CallerId, S.DataPointer, S.Data.data(),
                                                       S.Data.size()});
  for (const sim::DisablePortsCall &D : R.Fw.Board().DisablePortsCalls())
    R.DisablePorts.push_back(platform::DisablePortsRecord{D.This, D.Reserved, D.MaskA, D.MaskB});
}

// The pool as the driver left it, before the producer takes the list.
void FillPool(Records &R) {
  // For a block still live, the last AllocatePool that returned its address is the one that made
  // it, which is why PhaseOfOutput searches backwards.
  for (const sim::PoolBlock &B : R.Fw.Pool().LiveBlocks()) {
    const uint64_t Address = reinterpret_cast<uint64_t>(B.Address);
    R.Pool.push_back(platform::PoolRecord{Address, B.Size, B.Type, B.Serial,
                                          PhaseOfOutput(R, "AllocatePool", Address), TRUE});
  }
}

void FillText(Records &R) {
  const Options &Opts = *R.Run.Opts;
  std::string Error;
  // The escaped name is well-formed UTF-8 without U+0000, so it converts.
  (VOID) devpath::Utf8ToUtf16(devpath::EscapeForLine(std::u16string(Opts.Scenario.Board, Opts.Scenario.BoardUnits)), R.Board, Error);
  R.Path = devpath::EscapeForLine(Opts.ImagePath);
  for (const std::string &Note : R.Run.Image->Info().Notes) // they quote bytes of the image
    R.Notes.push_back(devpath::EscapeForLine(Note));
  // The copy is complete before any pointer is taken; adding to ErrorTexts afterwards could move
  // the strings and leave Errors pointing at freed memory.
  R.ErrorTexts = R.Fw.Errors();
  for (const std::string &Text : R.ErrorTexts)
    R.Errors.push_back(Text.c_str());
}

// Copies nothing: the span is good only while the vector lives and is not resized.
template <typename T> platform::Span<T> SpanOf(const std::vector<T> &Items) {
  return platform::Span<T>{Items.data(), Items.size()};
}

// Builds a view, not a copy, so the Fill functions must have run before it. Fields not set here
// stay zero from the initializer.
platform::RunRecord RecordOf(Records &R, sim::Firmware &Fw) {
  const SimulatedRun &Run = R.Run;
  platform::RunRecord Record = {};
  Record.Board = R.Board.data();
  Record.BoardUnits = R.Board.size();
  Record.SetupSize = Run.Opts->SetupData.size();
  Record.Phases = R.Log.Phases();
  Record.Image = {R.Path.c_str(), Run.Image->Base(), Run.Image->Size(), Run.ImageHandle};
  Record.Entry = {Run.EntryRan, Run.EntryStatus, Run.Image->Unloaded()};
  // Only requests since the entry count: 12 in all with 5 before the entry gives 7. It must match
  // the count from which a failing allocation is numbered.
  Record.PoolRequests = Fw.Pool().Allocations() - Run.AllocationsBeforeEntry;
  Record.Calls = R.Log.Calls();
  Record.Events = SpanOf(R.Events);
  Record.Registrations = SpanOf(R.Registrations);
  Record.Dispatches = SpanOf(R.Dispatches);
  Record.StatusCodes = SpanOf(R.StatusCodes);
  Record.DisablePorts = SpanOf(R.DisablePorts);
  Record.Pool = SpanOf(R.Pool);
  Record.GcdAfterEntry = SpanOf(Run.GcdAfterEntry);
  Record.ControllerList = Fw.Board().ControllerListInterface(0);
  Record.Errors = SpanOf(R.Errors);
  return Record;
}

// ---- dxesim's own sections ----

void ImageExtras(const VOID *Context, platform::JsonWriter &Json) {
  // Context is the Records address put into the hooks by CollectReport; the cast depends on that.
  const Records &R = *static_cast<const Records *>(Context);
  const sim::ImageInfo &Info = R.Run.Image->Info();
  Json.UintField("machine", Info.Machine);
  Json.UintField("subsystem", Info.Subsystem);
  Json.UintField("relocations", R.Run.Image->RelocationsApplied());
  Json.Key("notes");
  Json.BeginArray();
  for (const std::string &Note : R.Notes)
    Json.String(Note.c_str());
  Json.EndArray();
}

void GuidList(platform::JsonWriter &Json, const std::vector<EFI_GUID> &Guids) {
  Json.BeginArray();
  for (const EFI_GUID &Guid : Guids) {
    const char *Known = sim::KnownGuidName(Guid);
    // The string made by FormatGuid lives until the end of this statement, long enough for the
    // call; its pointer must not be kept in a variable.
    Json.String(Known ? Known : sim::FormatGuid(Guid).c_str());
  }
  Json.EndArray();
}

// Keeps the key in the document with null for a missing value, which the printers rely on.
void StringOrNull(platform::JsonWriter &Json, bool Present, const std::string &Text) {
  if (Present) {
    Json.String(Text.c_str());
  } else {
    Json.Null();
  }
}

// How the driver came to run from a firmware file: when the dispatcher found
// its DEPEX true, or never.
void DispatchSection(const VOID *Context, platform::JsonWriter &Json) {
  // Driver and Dispatcher are dereferenced without a test: CollectReport installs this hook only
  // when there is a dispatcher, and a run with one must have set Driver too.
  const SimulatedRun &Run = static_cast<const Records *>(Context)->Run;
  const sim::DriverFile &File = *Run.Driver;
  const sim::DriverDispatcher &D = *Run.Dispatcher;
  Json.BeginObject();
  Json.StringField("source", sim::DriverSourceName(Run.Source));
  Json.StringField("file", sim::FormatGuid(File.Name).c_str());
  Json.StringField("ui_name", devpath::EscapeForLine(File.UiName).c_str());
  Json.Key("version");
  StringOrNull(Json, File.HasVersion, devpath::EscapeForLine(File.Version));
  Json.Key("build_number");
  if (File.HasVersion) {
    Json.Uint(File.BuildNumber);
  } else {
    Json.Null();
  }
  Json.StringField("depex", sim::FormatDepex(D.Expression()).c_str());
  Json.BoolField("depex_implied", D.Implied());
  Json.Key("checks");
  Json.BeginArray();
  // Every check is kept, not just the last, so the report shows what each moment still lacked.
  for (const sim::DispatchCheck &C : D.Checks()) {
    Json.BeginObject();
    Json.BoolField("holds", C.Verdict.Outcome == sim::DepexOutcome::Holds);
    Json.Key("missing");
    GuidList(Json, C.Verdict.Missing);
    Json.StringField("after", C.Moment.c_str());
    Json.EndObject();
  }
  Json.EndArray();
  Json.BoolField("dispatched", D.Dispatched());
  Json.Key("dispatched_after");
  StringOrNull(Json, D.Dispatched(), D.DispatchedAfter());
  Json.StringField("reason", D.Reason().c_str());
  Json.Key("missing");
  // The list of the last check, or an empty one when the DEPEX was never evaluated, since back on
  // an empty vector is undefined.
  GuidList(Json, D.Checks().empty() ? std::vector<EFI_GUID>() : D.Checks().back().Verdict.Missing);
  Json.EndObject();
}

// The writer delivers its text in pieces; Context is the string in CollectReport that gathers
// them. The length is passed on, so a piece needs no terminating null.
VOID AppendTo(VOID *Context, const char *Text, UINTN Length) {
  static_cast<std::string *>(Context)->append(Text, Length);
}

} // namespace

// Fills the records, lets the platform's writer turn them into text and parses that text. The
// records are taken before the controller list is adopted, so that the pool and the list are
// reported as the driver left them. Adoption changes the firmware, so a second call need not give
// the same report.
json CollectReport(sim::Firmware &Fw, const SimulatedRun &Run) {
  Records R(Fw, Run);
  FillEvents(R);
  FillBoard(R);
  FillPool(R);
  FillText(R);
  const platform::Scenario &Setup = Run.Opts->Scenario;
  // Without a dispatcher the hook is null, and DispatchSection, which needs one, is not handed to
  // the writer.
  const platform::ReportHooks Hooks = {&R, ImageExtras,
                                       Run.Dispatcher != nullptr ? DispatchSection : nullptr};
  std::string Text;
  {
    // Path text is converted on a pool of its own, so that the firmware's
    // pool accounting stays the driver's.
    sim::ScopedPoolServices Pool;
    // A refusal here is an error of the simulator, not of the user's input, hence logic_error and
    // not BadArgument.
    if (!platform::WriteReport(RecordOf(R, Fw), Setup, Hooks, platform::JsonSink{AppendTo, &Text}))
      throw std::logic_error("the report writer wrote a malformed document");
  }
  // The producer takes the list it was handed, once the report has read it.
  if (Fw.Board().ControllerListWritten(0)) (VOID) Fw.Board().AdoptControllerList(0);
  // ordered_json keeps the fields in the order in which the writer wrote them. Text that is not
  // valid JSON makes parse throw.
  return json::parse(Text);
}

} // namespace dxesim
