// Binary device path to text, ours against Linux efivar's formatter, on the
// same paths in one run. Both use the C library's heap: our DevicePathToText
// on a pool backed by malloc, efivar's efidp_format_device_path writing into
// a buffer big enough, sized once before the timing. Two shapes, each at 10,
// 1,000 and 100,000 nodes: copies of one PCI node, and a cycle of ten nodes
// of a real boot path. Our text must convert back to the very path, and
// efivar's must be a text at all, or the run is an error instead of a time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <vector>

#include "devicepath/device_path.h"
#include "devicepath/device_path_to_text.h"
#include "devicepath/text_to_device_path.h"
#include "uefi/boot_services.h"

// libefivar, a black box: its formatter's C entry point, declared here.
extern "C" ssize_t efidp_format_device_path(unsigned char *Buffer, size_t Size, const void *Path,
                                            ssize_t Limit);

namespace {

EFI_STATUS EFIAPI MallocAllocatePool(UINT32, UINTN Size, VOID **Buffer) {
  *Buffer = std::malloc(Size == 0 ? 1 : Size);
  return *Buffer != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI MallocFreePool(VOID *Buffer) {
  std::free(Buffer);
  return EFI_SUCCESS;
}

// The boot services table, while it lives, has only the pool entries, and
// they are malloc and free.
class MallocPoolScope {
public:
  MallocPoolScope() : Saved_(BootServices) {
    std::memset(&Table_, 0, sizeof(Table_));
    Table_.AllocatePool = MallocAllocatePool;
    Table_.FreePool = MallocFreePool;
    BootServices = &Table_;
  }
  ~MallocPoolScope() { BootServices = Saved_; }
  MallocPoolScope(const MallocPoolScope &) = delete;
  MallocPoolScope &operator=(const MallocPoolScope &) = delete;

private:
  EFI_BOOT_SERVICES Table_;
  EFI_BOOT_SERVICES *Saved_;
};

const char16_t *const PciNode = u"Pci(0x1,0x2)";

const char16_t *const BootCycle[] = {
    u"PciRoot(0x0)",
    u"Pci(0x1F,0x2)",
    u"Sata(0x0,0xFFFF,0x0)",
    u"NVMe(0x1,00-11-22-33-44-55-66-77)",
    u"USB(0x3,0x0)",
    u"MAC(001B21ABCDEF,0x1)",
    u"IPv4(192.168.1.20,TCP,Static,192.168.1.10,192.168.1.1,255.255.255.0)",
    u"HD(1,GPT,0FC63DAF-8483-4772-8E79-3D69D8477DE4,0x800,0x100000)",
    u"\\EFI\\BOOT\\BOOTX64.EFI",
    u"VenHw(0FC63DAF-8483-4772-8E79-3D69D8477DE4,0102)",
};

enum class Shape { RepeatedPci, BootCycle };

std::u16string PathText(Shape Kind, size_t Nodes) {
  std::u16string Text;
  for (size_t Index = 0; Index < Nodes; Index++) {
    if (Index != 0) Text += u"/";
    Text += Kind == Shape::RepeatedPci ? PciNode : BootCycle[Index % std::size(BootCycle)];
  }
  return Text;
}

std::vector<uint8_t> PathBytes(Shape Kind, size_t Nodes) {
  EFI_DEVICE_PATH_PROTOCOL *Path = TextToDevicePath(PathText(Kind, Nodes).c_str());
  if (Path == nullptr) return {};
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Path);
  std::vector<uint8_t> Copy(Bytes, Bytes + DevicePathSize(Path));
  BootServices->FreePool(Path);
  return Copy;
}

void SetPerNode(benchmark::State &State, size_t Nodes) {
  State.counters["nodes"] = static_cast<double>(Nodes);
  State.counters["time/node"] =
      benchmark::Counter(static_cast<double>(Nodes), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void FormatOurs(benchmark::State &State, Shape Kind) {
  MallocPoolScope Scope;
  const size_t Nodes = static_cast<size_t>(State.range(0));
  const std::vector<uint8_t> Path = PathBytes(Kind, Nodes);
  CHAR16 *Text = nullptr;
  for (auto _ : State) {
    if (Text != nullptr) BootServices->FreePool(Text);
    Text = DevicePathToText(Path.data(), Path.size());
    benchmark::DoNotOptimize(Text);
  }
  EFI_DEVICE_PATH_PROTOCOL *Back = Text != nullptr ? TextToDevicePath(Text) : nullptr;
  if (Path.empty() || Back == nullptr || DevicePathSize(Back) != Path.size() ||
      std::memcmp(Back, Path.data(), Path.size()) != 0) {
    State.SkipWithError("our text does not give the path back");
  }
  if (Back != nullptr) BootServices->FreePool(Back);
  if (Text != nullptr) BootServices->FreePool(Text);
  SetPerNode(State, Nodes);
}

void FormatEfivar(benchmark::State &State, Shape Kind) {
  MallocPoolScope Scope;
  const size_t Nodes = static_cast<size_t>(State.range(0));
  const std::vector<uint8_t> Path = PathBytes(Kind, Nodes);
  const ssize_t Limit = static_cast<ssize_t>(Path.size());
  ssize_t Needed = Path.empty() ? -1 : efidp_format_device_path(nullptr, 0, Path.data(), Limit);
  if (Needed <= 0) {
    State.SkipWithError("efivar cannot format the path");
    return;
  }
  std::vector<unsigned char> Buffer(static_cast<size_t>(Needed) + 1);
  ssize_t Written = 0;
  for (auto _ : State) {
    Written = efidp_format_device_path(Buffer.data(), Buffer.size(), Path.data(), Limit);
    benchmark::DoNotOptimize(Buffer.data());
  }
  if (Written <= 1 || Buffer[0] == 0) State.SkipWithError("efivar wrote no text");
  SetPerNode(State, Nodes);
}

void BM_MallocPoolToTextOurs_RepeatedPci(benchmark::State &State) {
  FormatOurs(State, Shape::RepeatedPci);
}
void BM_MallocPoolToTextEfivar_RepeatedPci(benchmark::State &State) {
  FormatEfivar(State, Shape::RepeatedPci);
}
void BM_MallocPoolToTextOurs_BootCycle(benchmark::State &State) {
  FormatOurs(State, Shape::BootCycle);
}
void BM_MallocPoolToTextEfivar_BootCycle(benchmark::State &State) {
  FormatEfivar(State, Shape::BootCycle);
}

// Each size of each shape, ours then efivar's, so that the two of a pair run
// side by side.
#define FORMAT_PAIR(Shape, Nodes)                                                                  \
  BENCHMARK(BM_MallocPoolToTextOurs_##Shape)->Arg(Nodes)->Unit(benchmark::kMicrosecond);           \
  BENCHMARK(BM_MallocPoolToTextEfivar_##Shape)->Arg(Nodes)->Unit(benchmark::kMicrosecond);
FORMAT_PAIR(RepeatedPci, 10)
FORMAT_PAIR(RepeatedPci, 1000)
FORMAT_PAIR(RepeatedPci, 100000)
FORMAT_PAIR(BootCycle, 10)
FORMAT_PAIR(BootCycle, 1000)
FORMAT_PAIR(BootCycle, 100000)
#undef FORMAT_PAIR

} // namespace
