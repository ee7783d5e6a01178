// The readers of firmware storage at sizes an image from outside may have: a
// DEPEX of 100,000 distinct GUIDs, parsed and evaluated, and a volume of
// 200,000 files. Both run before the image's entry, so their time is the
// simulator's own.
#include <benchmark/benchmark.h>

#include <cstring>

#include "sim/depex.h"
#include "sim/ffs_reader.h"
#include "tools/ffs_writer.h"

namespace {

EFI_GUID NumberedGuid(uint32_t Number) {
  EFI_GUID Guid = {0x5F0C7E21, 0x3A4B, 0x4C5D, {0x8E, 0x9F, 0, 0, 0, 0, 0, 0}};
  std::memcpy(&Guid.Data4[4], &Number, sizeof(Number));
  return Guid;
}

// PUSH g1 PUSH g2 ... AND AND ... END: every GUID distinct, half present.
void BM_DepexDistinctGuids(benchmark::State &State) {
  const size_t Count = static_cast<size_t>(State.range(0));
  std::vector<EFI_GUID> Guids;
  for (size_t Index = 0; Index < Count; Index++)
    Guids.push_back(NumberedGuid(static_cast<uint32_t>(Index)));
  std::vector<fvtools::DepexStep> Steps;
  for (const EFI_GUID &Guid : Guids)
    Steps.push_back({EFI_DEP_PUSH, &Guid});
  for (size_t Index = 1; Index < Count; Index++)
    Steps.push_back({EFI_DEP_AND, nullptr});
  Steps.push_back({EFI_DEP_END, nullptr});
  const fvtools::Bytes Body = fvtools::DepexBody(Steps.data(), Steps.size());
  const sim::ProtocolPresence Present = [](const EFI_GUID &Guid) { return Guid.Data4[4] % 2 == 0; };
  for (auto _ : State) {
    sim::Depex Expression;
    std::string Error;
    if (!sim::ParseDepex(Body.data(), Body.size(), &Expression, &Error)) {
      State.SkipWithError(Error.c_str());
      break;
    }
    const sim::DepexVerdict Verdict = sim::EvaluateDepex(Expression, Present);
    if (Verdict.Present.size() + Verdict.Missing.size() != Count) {
      State.SkipWithError("a GUID lost or counted twice");
      break;
    }
    benchmark::DoNotOptimize(Verdict);
  }
}
BENCHMARK(BM_DepexDistinctGuids)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A volume of empty freeform files, each named by its own GUID.
void BM_VolumeOfFiles(benchmark::State &State) {
  const size_t Count = static_cast<size_t>(State.range(0));
  std::vector<fvtools::Bytes> Files;
  for (size_t Index = 0; Index < Count; Index++)
    Files.push_back(fvtools::BuildFfsFile(NumberedGuid(static_cast<uint32_t>(Index)),
                                          EFI_FV_FILETYPE_FREEFORM, {}));
  const fvtools::Bytes Volume = fvtools::BuildFirmwareVolume(Files);
  for (auto _ : State) {
    sim::VolumeView View;
    std::string Error;
    if (!sim::ReadFirmwareVolume(Volume.data(), Volume.size(), &View, &Error)) {
      State.SkipWithError(Error.c_str());
      break;
    }
    if (View.Files.size() != Count) {
      State.SkipWithError("a file lost");
      break;
    }
    benchmark::DoNotOptimize(View);
  }
}
BENCHMARK(BM_VolumeOfFiles)->Arg(1000)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace
