// Device-path-to-text conversion: realistic paths, paths of growing length
// (time per node), and the whole round trip text -> binary -> text. A text
// that is not the one expected is reported as an error, not a time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "benchmarks/bench_pool.h"
#include "devicepath/device_path.h"
#include "devicepath/device_path_to_text.h"
#include "devicepath/text_to_device_path.h"

namespace {

void SetPerNode(benchmark::State &State, size_t Nodes) {
  State.counters["nodes"] = static_cast<double>(Nodes);
  State.counters["time/node"] =
      benchmark::Counter(static_cast<double>(Nodes), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

std::vector<uint8_t> BinaryOf(const std::u16string &Text) {
  EFI_DEVICE_PATH_PROTOCOL *Path = TextToDevicePath(Text.c_str());
  if (Path == nullptr) return {};
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Path);
  std::vector<uint8_t> Copy(Bytes, Bytes + DevicePathSize(Path));
  BootServices->FreePool(Path);
  return Copy;
}

// The binary path of Expected to text, timed; the last text must be Expected.
void ConvertBinary(benchmark::State &State, const std::u16string &Expected, size_t Nodes) {
  bench_env::PoolScope Scope;
  std::vector<uint8_t> Path = BinaryOf(Expected);
  CHAR16 *Text = nullptr;
  for (auto _ : State) {
    if (Text != nullptr) BootServices->FreePool(Text);
    Text = DevicePathToText(Path.data(), Path.size());
    benchmark::DoNotOptimize(Text);
  }
  if (Text == nullptr || Expected != Text) State.SkipWithError("not the expected text");
  if (Text != nullptr) BootServices->FreePool(Text);
  SetPerNode(State, Nodes);
  Scope.CheckClean(State);
}

const char16_t *const BootPathSata =
    u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/"
    u"HD(1,GPT,0FC63DAF-8483-4772-8E79-3D69D8477DE4,0x800,0x100000)/\\EFI\\BOOT\\BOOTX64.EFI";

void BM_ToTextControllerPath(benchmark::State &State) {
  ConvertBinary(State, u"PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x3)", 3);
}
BENCHMARK(BM_ToTextControllerPath);

void BM_ToTextBootPathSata(benchmark::State &State) {
  ConvertBinary(State, BootPathSata, 5);
}
BENCHMARK(BM_ToTextBootPathSata);

void BM_ToTextBootPathUsbNetwork(benchmark::State &State) {
  ConvertBinary(State,
                u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)/MAC(001B21ABCDEF,0x1)/"
                u"IPv4(192.168.1.20,TCP,Static,192.168.1.10,192.168.1.1,255.255.255.0)",
                5);
}
BENCHMARK(BM_ToTextBootPathUsbNetwork);

// State.range(0) copies of one PCI node: a flat time per node shows the
// conversion linear in the length of the path.
void BM_ToTextRepeatedNodePath(benchmark::State &State) {
  const size_t Nodes = static_cast<size_t>(State.range(0));
  std::u16string Text;
  for (size_t Index = 0; Index < Nodes; Index++)
    Text += Index != 0 ? u"/Pci(0x1,0x2)" : u"Pci(0x1,0x2)";
  ConvertBinary(State, Text, Nodes);
}
BENCHMARK(BM_ToTextRepeatedNodePath)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToTextRepeatedNodePath)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The whole round trip: text to binary, binary to text, and that text to
// binary again, which must be the same bytes.
void BM_RoundTripBootPathSata(benchmark::State &State) {
  bench_env::PoolScope Scope;
  std::vector<uint8_t> Expected = BinaryOf(BootPathSata);
  bool Same = true;
  for (auto _ : State) {
    EFI_DEVICE_PATH_PROTOCOL *Path = TextToDevicePath(BootPathSata);
    CHAR16 *Text = DevicePathToText(Path, DevicePathSize(Path));
    EFI_DEVICE_PATH_PROTOCOL *Back = TextToDevicePath(Text);
    Same = Same && DevicePathSize(Back) == Expected.size() &&
           std::equal(Expected.begin(), Expected.end(), reinterpret_cast<const uint8_t *>(Back));
    BootServices->FreePool(Back);
    BootServices->FreePool(Text);
    BootServices->FreePool(Path);
  }
  if (!Same) State.SkipWithError("the round trip changed the path");
  SetPerNode(State, 5);
  Scope.CheckClean(State);
}
BENCHMARK(BM_RoundTripBootPathSata);

} // namespace
