// The whole driver entry, as the DXE dispatcher runs it: the built image on a
// fresh simulated firmware with the default board (every platform protocol
// installed before the entry), so the controller paths are converted and
// published within the entry.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sim/boot_setup.h"
#include "sim/firmware.h"
#include "sim/pe_loader.h"

namespace {

// The image bytes, read once: the benchmarks time loading and running, not
// the file system. Empty when the file cannot be read.
const std::vector<uint8_t> &ImageFile() {
  static const std::vector<uint8_t> File = [] {
    std::ifstream Stream(BP_IMAGE_PATH, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(Stream),
                                std::istreambuf_iterator<char>());
  }();
  return File;
}

// One boot up to the entry's return. Loading maps fresh .data, so every run
// starts from the image's initial state.
struct Boot {
  sim::Firmware Fw;
  sim::BootSetup Setup;
  std::unique_ptr<sim::LoadedImage> Image;
  EFI_STATUS Status = EFI_LOAD_ERROR;

  bool Prepare(const std::vector<uint8_t> &File, std::string *Error) {
    Image = sim::LoadedImage::Load(File, Error);
    if (!Image) return false;
    Fw.Activate();
    sim::ApplyBeforeEntry(Fw, Setup);
    return true;
  }
  void RunEntry() { Status = Image->Entry()(Fw.Protocols().ImageHandle(), Fw.SystemTable()); }
  // The protocols that the board installs after the entry (none by default).
  void Finish() { sim::ApplyAfterEntry(Fw, Setup); }
  // A run that failed or did not publish its paths timed something else.
  std::string Problem() {
    if (Status != EFI_SUCCESS) return "entry returned " + std::to_string(Status);
    if (!Fw.Errors().empty()) return "simulator: " + Fw.Errors().front();
    if (!Fw.Board().ControllerListWritten()) return "controller paths not published";
    return "";
  }
};

void Report(benchmark::State &State, const std::string &Problem) {
  if (!Problem.empty()) State.SkipWithError(Problem.c_str());
}

// The entry alone: the firmware, the board and the mapped image are set up
// with the timer paused.
void BM_DriverEntry(benchmark::State &State) {
  const std::vector<uint8_t> &File = ImageFile();
  if (File.empty()) return State.SkipWithError("cannot read " BP_IMAGE_PATH);
  std::string Error;
  std::string Problem;
  for (auto _ : State) {
    State.PauseTiming();
    auto Run = std::make_unique<Boot>();
    if (!Run->Prepare(File, &Error)) {
      State.ResumeTiming();
      Problem = Error;
      break;
    }
    State.ResumeTiming();
    Run->RunEntry();
    State.PauseTiming();
    Run->Finish();
    Problem = Run->Problem();
    Run.reset();
    State.ResumeTiming();
    if (!Problem.empty()) break;
  }
  Report(State, Problem);
}
BENCHMARK(BM_DriverEntry)->Unit(benchmark::kMicrosecond);

// What a scenario costs: a fresh firmware with the board, the image mapped
// and relocated, the entry, and tearing it all down.
void BM_DriverLoadAndEntry(benchmark::State &State) {
  const std::vector<uint8_t> &File = ImageFile();
  if (File.empty()) return State.SkipWithError("cannot read " BP_IMAGE_PATH);
  std::string Error;
  std::string Problem;
  for (auto _ : State) {
    Boot Run;
    if (!Run.Prepare(File, &Error)) {
      Problem = Error;
      break;
    }
    Run.RunEntry();
    Run.Finish();
    Problem = Run.Problem();
    if (!Problem.empty()) break;
  }
  Report(State, Problem);
}
BENCHMARK(BM_DriverLoadAndEntry)->Unit(benchmark::kMicrosecond);

} // namespace
