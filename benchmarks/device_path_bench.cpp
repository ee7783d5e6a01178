// Text-to-device-path conversion: the board's controller path, realistic boot
// paths, one sample per keyword family, and paths of growing length. Every
// path benchmark reports "time/node", the figure that shows whether the
// conversion grows linearly with the number of nodes.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "benchmarks/bench_pool.h"
#include "devicepath/device_path.h"
#include "devicepath/text_to_device_path.h"

namespace {

struct PathShape {
  size_t Nodes = 0;     // end-of-path node not counted
  size_t FilePaths = 0; // media file path nodes among them
  UINTN Size = 0;       // DevicePathSize
};

PathShape ShapeOf(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  PathShape Shape;
  Shape.Size = DevicePathSize(Path);
  if (Shape.Size == 0) return Shape;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsEndEntire(Node); Node = NextNode(Node)) {
    Shape.Nodes++;
    if (Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_FILEPATH_DP) Shape.FilePaths++;
  }
  return Shape;
}

// A text that does not give the nodes the case expects (a keyword fallen
// through to a file path node, say) timed the wrong work.
void CheckResult(benchmark::State &State, const EFI_DEVICE_PATH_PROTOCOL *Path, size_t Nodes,
                 size_t FilePaths) {
  PathShape Shape = ShapeOf(Path);
  if (Shape.Size == 0) {
    State.SkipWithError("conversion gave no valid path");
  } else if (Shape.Nodes != Nodes || Shape.FilePaths != FilePaths) {
    State.SkipWithError(("got " + std::to_string(Shape.Nodes) + " nodes, " +
                         std::to_string(Shape.FilePaths) + " file path nodes")
                            .c_str());
  }
}

void SetPerNode(benchmark::State &State, size_t Nodes) {
  State.counters["nodes"] = static_cast<double>(Nodes);
  State.counters["time/node"] =
      benchmark::Counter(static_cast<double>(Nodes), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// Each iteration releases the previous result, so the last one is still
// there to be checked once the timer has stopped: even a single iteration of
// a path that takes minutes is converted only once.
void ConvertText(benchmark::State &State, const char16_t *Text, size_t Nodes, size_t FilePaths) {
  bench_env::PoolScope Scope;
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  for (auto _ : State) {
    if (Path != nullptr) BootServices->FreePool(Path);
    Path = TextToDevicePath(Text);
    benchmark::DoNotOptimize(Path);
  }
  CheckResult(State, Path, Nodes, FilePaths);
  if (Path != nullptr) BootServices->FreePool(Path);
  SetPerNode(State, Nodes);
  Scope.CheckClean(State);
}

// The first row of the board's controller path table.
void BM_ControllerPath(benchmark::State &State) {
  ConvertText(State, u"PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x3)", 3, 0);
}
BENCHMARK(BM_ControllerPath);

// Hardware, messaging and media nodes, ending in the loader's file path.
void BM_BootPathSata(benchmark::State &State) {
  ConvertText(State,
              u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/"
              u"HD(1,GPT,0FC63DAF-8483-4772-8E79-3D69D8477DE4,0x800,0x100000)/"
              u"\\EFI\\BOOT\\BOOTX64.EFI",
              5, 1);
}
BENCHMARK(BM_BootPathSata);

// A USB network adapter booting over static IPv4.
void BM_BootPathUsbNetwork(benchmark::State &State) {
  ConvertText(State,
              u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)/MAC(001B21ABCDEF,0x1)/"
              u"IPv4(192.168.1.20,TCP,Static,192.168.1.10,192.168.1.1,255.255.255.0)",
              5, 0);
}
BENCHMARK(BM_BootPathUsbNetwork);

// One sample per keyword family.
void BM_FamilyHardwareAcpi(benchmark::State &State) {
  ConvertText(State,
              u"Acpi(PNP0A03,0x0)/PcieRoot(0x1)/Pci(0x1C,0x4)/"
              u"MemoryMapped(0xB,0xFED00000,0xFED003FF)/"
              u"VenHw(8C8CE578-8A3D-4F1C-9935-896185C32DD3,0102)/Ctrl(0x0)/"
              u"AcpiEx(PNP0A08,PNP0A03,0x0,,,)/AcpiAdr(0x80010100)",
              8, 0);
}
BENCHMARK(BM_FamilyHardwareAcpi);

void BM_FamilyMessaging(benchmark::State &State) {
  ConvertText(State,
              u"Ata(Primary,Master,0x0)/Scsi(0x1,0x0)/NVMe(0x1,01-02-03-04-05-06-07-08)/"
              u"SAS(0x5000C500A1B2C3D4,0x0,0x0,SATA,External,Expanded,0x0,0x0)/"
              u"Uart(115200,8,N,1)/UartFlowCtrl(Hardware)/VenVt100()/eMMC(0x0)",
              8, 0);
}
BENCHMARK(BM_FamilyMessaging);

void BM_FamilyUsbNetwork(benchmark::State &State) {
  ConvertText(State,
              u"UsbClass(0x046D,0xC52B,0x3,0x1,0x2)/UsbMassStorage(0x0781,0x5567,0x6,0x50)/"
              u"UsbWwid(0x0781,0x5567,0x0,4C530001)/Unit(0x1)/Vlan(0x64)/Dns(192.168.1.1)/"
              u"Uri(http://boot.example.com/efi/boot.img)/Wi-Fi(HomeNet)",
              8, 0);
}
BENCHMARK(BM_FamilyUsbNetwork);

void BM_FamilyMediaBbs(benchmark::State &State) {
  ConvertText(State,
              u"HD(2,MBR,0xA1B2C3D4,0x800,0x32000)/CDROM(0x0,0x0,0x0)/"
              u"VenMedia(8C8CE578-8A3D-4F1C-9935-896185C32DD3)/"
              u"Fv(7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1)/"
              u"FvFile(462CAA21-7614-4503-836E-8AB6F4662331)/Offset(0x0,0xFFFF)/"
              u"RamDisk(0x1000,0x1FFF,0,3D5ABD30-4175-87CE-6D64-D2ADE523C4BB)/"
              u"BBS(HD,BootDisk,0x0)",
              8, 0);
}
BENCHMARK(BM_FamilyMediaBbs);

// State.range(0) copies of one PCI node: the time per node stays flat only
// if the conversion is linear in the length of the path.
void BM_RepeatedNodePath(benchmark::State &State) {
  const size_t Nodes = static_cast<size_t>(State.range(0));
  const std::u16string Node = u"Pci(0x1,0x2)";
  std::u16string Text;
  Text.reserve(Nodes * (Node.size() + 1));
  for (size_t Index = 0; Index < Nodes; Index++) {
    if (Index != 0) Text += u'/';
    Text += Node;
  }
  ConvertText(State, Text.c_str(), Nodes, 0);
}
BENCHMARK(BM_RepeatedNodePath)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
// One iteration each: with a conversion that copies the whole path at every
// append these take seconds to minutes, and must still be measured.
BENCHMARK(BM_RepeatedNodePath)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
