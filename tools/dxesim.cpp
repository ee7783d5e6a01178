#include "tools/dxesim.h"

#include <algorithm>
#include <iostream>
#include <memory>

#include "sim/image_unload.h"

namespace dxesim {
namespace {

constexpr uint64_t WindowCapabilities = 0x800000000000100DULL;
constexpr uint64_t HoleBase = 0xFEDD0000;
constexpr uint64_t HoleLength = 0x4000;

uint64_t WindowLength(uint64_t Base) {
  for (const RUNTIME_MMIO_ENTRY &Row : mRuntimeMmioTable) {
    if (Row.BaseAddress == Base) return Row.Length;
  }
  return 0x1000;
}

void ApplyGcdPresets(sim::Firmware &Fw, const Options &Opts) {
  for (const GcdTypePreset &Preset : Opts.GcdTypes)
    Fw.Gcd().PresetRange(Preset.Base, WindowLength(Preset.Base), Preset.Type, WindowCapabilities);
  if (!Opts.GcdOwned.empty()) {
    EFI_HANDLE Other = Fw.NewImageHandle("other image");
    for (uint64_t Base : Opts.GcdOwned) {
      // Only what is in the map can be allocated: a window not yet there
      // becomes MMIO first; one preset to another type keeps it.
      const sim::GcdDescriptor *Now = Fw.Gcd().Find(Base);
      if (Now == nullptr || Now->GcdMemoryType == EfiGcdMemoryTypeNonExistent)
        Fw.Gcd().PresetRange(Base, WindowLength(Base), EfiGcdMemoryTypeMemoryMappedIo,
                             WindowCapabilities);
      Fw.Gcd().PresetOwner(Base, WindowLength(Base), Other);
    }
  }
  if (Opts.GcdHoleWithoutUc)
    Fw.Gcd().PresetRange(HoleBase, HoleLength, EfiGcdMemoryTypeMemoryMappedIo, WindowCapabilities,
                         0);
}

std::vector<sim::GcdDescriptor> ReportedGcd(const sim::Firmware &Fw) {
  std::vector<sim::GcdDescriptor> Clipped =
      Fw.Gcd().Overlapping(GcdReportBase, GcdReportEnd - GcdReportBase);
  for (sim::GcdDescriptor &D : Clipped) {
    const uint64_t From = std::max(D.BaseAddress, GcdReportBase);
    const uint64_t To = std::min(D.End(), GcdReportEnd);
    D.BaseAddress = From;
    D.Length = To - From;
  }
  return Clipped;
}

int Run(const Options &Opts) {
  std::string Error;
  std::unique_ptr<sim::LoadedImage> Image = sim::LoadedImage::LoadFile(Opts.ImagePath, &Error);
  if (!Image) {
    std::cerr << "dxesim: " << Error << "\n";
    return 2;
  }
  sim::FirmwareOptions FwOptions;
  if (Opts.WithoutDxeServices) FwOptions.DxeServices = sim::DxeServicesEntry::Absent;
  sim::Firmware Fw(FwOptions);
  RunRecord Record;
  Record.Opts = &Opts;
  Record.Image = Image.get();

  sim::ApplyBeforeEntry(Fw, Opts.Board);
  ApplyGcdPresets(Fw, Opts);
  if (Opts.FailAllocation != 0)
    Fw.Pool().FailAllocation(Fw.Pool().Allocations() + Opts.FailAllocation);
  for (const CallFault &Fault : Opts.FailCalls)
    Fw.FailCall(Fault.Id, Fault.N, Fault.Status);
  sim::PreparePciIoArrival(Fw, Opts.PciIo);

  Record.Phases.push_back({"entry", Fw.Calls().size()});
  Record.EntryStatus = Image->Entry()(Fw.ImageHandle(), Fw.SystemTable());
  if (EFI_ERROR(Record.EntryStatus))
    sim::UnloadFailedImage(Fw, *Image, Fw.ImageHandle(), Opts.ImagePath);
  Record.GcdAfterEntry = ReportedGcd(Fw);
  for (sim::BootProtocol Protocol : sim::AllBootProtocols) {
    if (Opts.Board.ArrivalOf(Protocol) != sim::Arrival::AfterEntry) continue;
    Record.Phases.push_back(
        {std::string("late install ") + sim::BootProtocolName(Protocol), Fw.Calls().size()});
    sim::InstallBootProtocol(Fw, Protocol);
  }
  for (sim::BootEvent Event : sim::AllBootEvents) {
    if (Event == sim::BootEvent::FirstPciIo) {
      Record.Phases.push_back({sim::PciIoArrivalName(Opts.PciIo), Fw.Calls().size()});
      sim::PlayPciIoArrival(Fw, Opts.PciIo);
      continue;
    }
    Record.Phases.push_back({sim::BootEventName(Event), Fw.Calls().size()});
    sim::PlayBootEvent(Fw, Event);
  }

  const nlohmann::ordered_json Report = CollectReport(Fw, Record);
  if (Opts.Json) {
    std::cout << Report.dump(2) << "\n";
  } else {
    PrintReport(Report, std::cout);
  }
  return Report["errors"].empty() ? 0 : 1;
}

} // namespace
} // namespace dxesim

int main(int Argc, char **Argv) {
  dxesim::Options Opts;
  bool Stop = false;
  const int Status = dxesim::ParseCommandLine(Argc, Argv, &Opts, &Stop);
  if (Stop) return Status;
  return dxesim::Run(Opts);
}
