/*
 * Runs one driver image in the simulated firmware and prints what it did, all inside a contained
 * child process. `main` parses the options and passes `Run` to `RunContained`; `Run` lets
 * `Simulate` build a JSON report, then prints it as JSON or as text. `Simulate` loads the image,
 * builds and presets the firmware, arms the planned faults and seals the process, and only then
 * may the entry start. `Runner` carries the later steps, writing its findings to the
 * `SimulatedRun` the report is collected from.
 */
#include "tools/dxesim.h"

#include <signal.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "sim/bounded_read.h"
#include "sim/image_unload.h"
#include "sim/policy_record.h"
#include "tools/dxesim_contained.h"
#include "tools/standard_streams.h"

namespace dxesim {
namespace {

void ApplyGcdPresets(sim::Firmware &Fw, const Options &Opts) {
  // The second handle is made only when some preset range needs an owner other than the driver, so
  // other runs gain no extra handle.
  EFI_HANDLE Other =
      Opts.Scenario.Gcd.OwnedCount == 0 ? nullptr : Fw.Protocols().NewImageHandle("other image");
  platform::ApplyGcdPresets(Fw.Gcd(), Opts.Scenario.Gcd, Other);
}

std::vector<sim::GcdDescriptor> ReportedGcd(const sim::Firmware &Fw) {
  std::vector<sim::GcdDescriptor> Clipped =
      Fw.Gcd().Overlapping(GcdReportBase, GcdReportEnd - GcdReportBase);
  for (sim::GcdDescriptor &D : Clipped)
    (VOID) platform::ClipToReport(&D); // each overlaps the reported stretch
  return Clipped;
}

// The driver as a firmware file gives its PE32 section to the loader.
std::unique_ptr<sim::LoadedImage> LoadDriver(const Options &Opts, sim::DriverSource *Source,
                                             sim::DriverFile *Driver) {
  std::vector<uint8_t> Bytes;
  std::string Error;
  // A volume holds more than one image; the image's own cap serves for both.
  if (!sim::ReadBoundedFile(Opts.ImagePath, sim::MaxImageSize, "image", &Bytes, &Error)) {
    std::cerr << MessageLine(Error);
    return nullptr;
  }
  *Source = sim::GuessDriverSource(Bytes, Opts.ImagePath);
  std::unique_ptr<sim::LoadedImage> Image;
  if (sim::ReadDriverInput(Bytes, *Source, Driver, &Error)) {
    Image = sim::LoadedImage::Load(Driver->Image, &Error);
    // Only a load failure gets this prefix, and only when the PE32 came out of a larger file; a
    // failed `ReadDriverInput` keeps its own text.
    if (*Source != sim::DriverSource::Image && !Image) Error = "PE32 section: " + Error;
  }
  if (!Image) std::cerr << MessageLine(Opts.ImagePath + ": " + Error);
  return Image;
}

struct Runner {
  sim::Firmware &Fw;
  sim::LoadedImage &Image;
  const std::string &ImagePath;
  SimulatedRun &Record;
  sim::DriverDispatcher *Dispatcher;

  void StartEntry() {
    Fw.CallLog().BeginPhase(sim::EntryPhaseName);
    Record.EntryRan = true;
    Record.EntryStatus = Image.Entry()(Fw.Protocols().ImageHandle(), Fw.SystemTable());
    // A failed image is unloaded before the GCD map is recorded, so the map shows what is left
    // after the unload.
    if (EFI_ERROR(Record.EntryStatus))
      sim::UnloadFailedImage(Fw, Image, Fw.Protocols().ImageHandle(), ImagePath);
    Record.GcdAfterEntry = ReportedGcd(Fw);
  }
  // The dispatcher looks again after each installation.
  void Dispatch(const std::string &Moment) {
    if (Dispatcher == nullptr) return;
    // A time limit that expires inside `Check` is then blamed on the simulator, not the image. The
    // log's phase name is put back afterwards.
    NoteStage(DispatcherPhaseName);
    const bool Holds = Dispatcher->Check(Moment);
    NoteStage(Fw.CallLog().CurrentPhase().c_str());
    if (Holds) StartEntry();
  }
  void Phase(const std::string &Name) { Fw.CallLog().BeginPhase(Name); }
};

// The run from loading to the report; false when the image was refused or the
// run could not be sealed (the message is out). The firmware and the image
// are torn down on return, before the report is printed: a fault there ends
// the run without a report.
bool Simulate(const Options &Opts, nlohmann::ordered_json *Report) {
  sim::DriverSource Source = sim::DriverSource::Image;
  sim::DriverFile Driver;
  // `NoteStage` writes to the page `RunContained` shares, so this function must run inside it.
  NoteStage(LoadPhaseName);
  std::unique_ptr<sim::LoadedImage> Image = LoadDriver(Opts, &Source, &Driver);
  if (!Image) return false;
  const platform::Scenario &Scenario = Opts.Scenario;
  const sim::BootSetup Board = sim::BootSetupFor(Scenario, Opts.SetupData);
  sim::FirmwareOptions FwOptions;
  if (Scenario.WithoutDxeServices) FwOptions.DxeServices = sim::DxeServicesEntry::Absent;
  // Declaration order matters: on return the dispatcher goes first, then the firmware, then the
  // image, and last `Driver`, whose expression the dispatcher was given.
  sim::Firmware Fw(sim::OptionsFor(Board, FwOptions));
  std::unique_ptr<sim::DriverDispatcher> Dispatcher;
  if (Source != sim::DriverSource::Image)
    Dispatcher =
        std::make_unique<sim::DriverDispatcher>(Fw, Driver.HasDepex ? &Driver.Expression : nullptr);
  SimulatedRun Record;
  Record.Opts = &Opts;
  Record.Image = Image.get();
  // Must precede the entry: fault handlers use these bounds and the service table addresses to
  // tell image code from simulator code.
  WatchImage(Image->Base(), Image->Size(), Fw);
  Record.ImageHandle = Fw.Protocols().ImageHandle();
  Record.Source = Source;
  Record.Driver = &Driver;
  Record.Dispatcher = Dispatcher.get();
  Runner Go{Fw, *Image, Opts.ImagePath, Record, Dispatcher.get()};

  sim::ApplyBeforeEntry(Fw, Board);
  ApplyGcdPresets(Fw, Opts);
  Record.AllocationsBeforeEntry = Fw.Pool().Allocations();
  // The scenario counts from the entry, the pool from its own start: with 40 attempts made so far
  // and `FailAllocation` 3, the pool is given 43.
  if (Scenario.FailAllocation != 0)
    Fw.Pool().FailAllocation(Fw.Pool().Allocations() + Scenario.FailAllocation);
  for (UINTN Index = 0; Index < Scenario.FailCallCount; Index++) {
    const platform::CallFault &Fault = Scenario.FailCalls[Index];
    Fw.CallLog().FailCall(Fault.Id, Fault.N, Fault.Status);
  }
  sim::PreparePciIoArrival(Fw, Scenario);
  std::string Error;
  // The image file has been read and the faults armed by now; no entry runs before this succeeds.
  if (!SealRun(&Error)) {
    std::cerr << "dxesim: " << Error << "\n";
    return false;
  }

  if (Dispatcher) {
    Go.Dispatch("boot start");
  } else {
    Go.StartEntry();
  }
  for (sim::BootProtocol Protocol : sim::AllBootProtocols) {
    if (Scenario.ArrivalOf(Protocol) != sim::Arrival::AfterEntry) continue;
    const std::string Name = std::string("late install ") + sim::BootProtocolName(Protocol);
    Go.Phase(Name);
    sim::InstallBootProtocol(Fw, Protocol);
    Go.Dispatch(Name);
  }
  for (sim::BootEvent Event : sim::AllBootEvents) {
    if (Event == sim::BootEvent::FirstPciIo) {
      Go.Phase(sim::PciIoArrivalName(Scenario));
      sim::PlayPciIoArrival(Fw, Scenario);
      Go.Dispatch(sim::PciIoArrivalName(Scenario));
      continue;
    }
    Go.Phase(sim::BootEventName(Event));
    sim::PlayBootEvent(Fw, Event);
    // `ReadyToBoot` is the one event with no dispatcher check after it, so a driver still waiting
    // is not started on its account.
    if (Event != sim::BootEvent::ReadyToBoot) Go.Dispatch(sim::BootEventName(Event));
  }
  if (!Record.EntryRan) Record.GcdAfterEntry = ReportedGcd(Fw);

  NoteStage(ReportPhaseName);
  *Report = CollectReport(Fw, Record);
  // Names the stage for the destructors that run on return; the report is already in the caller's
  // object.
  NoteStage("teardown");
  return true;
}

int Run(const Options &Opts, std::ostream &Out) {
  nlohmann::ordered_json Report;
  if (!Simulate(Opts, &Report)) return 2;
  NoteStage(ReportPhaseName);
  if (Opts.Json) {
    Out << Report.dump(2) << "\n";
  } else {
    PrintReport(Report, Out);
  }
  // 2 means no report, 1 a report with errors, 0 none. The parent takes only 0 to 2 as a finished
  // run's status.
  return Report["errors"].empty() ? 0 : 1;
}

} // namespace
} // namespace dxesim

int main(int Argc, char **Argv) {
  dxesim::Options Opts;
  bool Stop = false;
  const int Status = dxesim::ParseCommandLine(Argc, Argv, &Opts, &Stop);
  if (Stop && !tools::StandardOutputWritten()) {
    std::cerr << "dxesim: cannot write to standard output\n";
    return 2;
  }
  // Covers both help and bad arguments; neither starts a child.
  if (Stop) return Status;
  signal(SIGPIPE, SIG_IGN); // a closed pipe is a write error, reported as one
  return dxesim::RunContained([&Opts](std::ostream &Out) { return dxesim::Run(Opts, Out); },
                              dxesim::RunLimits{Opts.TimeLimitSeconds, Opts.MemoryLimitMiB});
}
