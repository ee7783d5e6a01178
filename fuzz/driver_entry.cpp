// The driver's entry in the simulated firmware, in a world drawn from the
// input: Setup contents and size, board name, which protocols are there (and
// when they arrive), the DXE services entry, GCD presets over the MMIO windows,
// and one firmware call or pool allocation made to fail. Then the boot goes
// on: late installs, the first PCI I/O, the awaited protocol, ready-to-boot.
//
// Each world runs twice, on the host build of the driver (instrumented, so
// it steers the fuzzer) and on the loaded PE image, and both runs must make
// the same calls with the same results. Checked in each: no simulator error,
// no pool left but the policy record and what the controller-list producer
// adopts, and only the open events that the rules leave open.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fuzz/fuzz_support.h"
#include "sim/boot_setup.h"
#include "sim/firmware.h"
#include "sim/pe_loader.h"

namespace {

constexpr uint64_t WindowCapabilities = 0x800000000000100DULL;

struct GcdPreset {
  size_t Window;
  int Kind; // 0 type, 1 owned by another image, 2 attributes only
  EFI_GCD_MEMORY_TYPE Type;
  uint64_t Capabilities;
  uint64_t Attributes;
};

struct Fault {
  enum { None, Call, CallsFrom, Allocation } Kind = None;
  platform::Service Service = platform::Service::Unlisted;
  uint64_t Serial = 0;
  EFI_STATUS Status = 0;
};

struct World {
  sim::DxeServicesEntry Dxe = sim::DxeServicesEntry::Present;
  sim::BootSetup Board;
  std::vector<GcdPreset> Gcd;
  Fault Inject;
  bool SecondPciIo = false;
  bool SecondReadyToBoot = false;
};

// What one run left, for comparing the two builds.
struct Outcome {
  EFI_STATUS EntryStatus = 0;
  std::vector<std::string> Calls;
  std::vector<EFI_STATUS> Statuses;
  std::vector<size_t> LiveBlocks;
  size_t OpenEvents = 0;
};

RUNTIME_MMIO_ENTRY SavedMmioTable[RuntimeMmioCount];
std::vector<uint8_t> ImageFile;
std::vector<platform::Service> ServiceIds;

const EFI_STATUS ErrorStatuses[] = {EFI_OUT_OF_RESOURCES, EFI_NOT_FOUND,    EFI_INVALID_PARAMETER,
                                    EFI_UNSUPPORTED,      EFI_DEVICE_ERROR, EFI_BUFFER_TOO_SMALL,
                                    EFI_ACCESS_DENIED,    EFI_NOT_READY,    EFI_NOT_AVAILABLE_YET};

// The host build keeps its driver-wide state between runs; a fresh image has
// it as linked.
void ResetHostDriver() {
  SystemTable = nullptr;
  BootServices = nullptr;
  RuntimeServices = nullptr;
  mPcd = nullptr;
  mStatusCode = nullptr;
  mDxeServices = nullptr;
  mBoardUsbPolicy = nullptr;
  mPciIoEvent = nullptr;
  mPciIoRegistration = nullptr;
  mReadyToBootEvent = nullptr;
  mSecondReadyToBootEvent = nullptr;
  mControllerListEvent = nullptr;
  mControllerListRegistration = nullptr;
  mAwaitedEvent = nullptr;
  mAwaitedRegistration = nullptr;
  std::copy(std::begin(SavedMmioTable), std::end(SavedMmioTable), mRuntimeMmioTable);
}

std::u16string BoardName(FuzzedDataProvider &In) {
  switch (In.ConsumeIntegralInRange<int>(0, 9)) {
  case 0:
    return u"kelvra";
  case 1:
    return u"Kelvra ";
  case 2:
    return u"Kelvr";
  case 3:
    return u"";
  case 4:
    return fuzz::Widen(In.ConsumeRandomLengthString(12));
  default:
    return u"Kelvra";
  }
}

World MakeWorld(FuzzedDataProvider &In) {
  World W;
  const int Dxe = In.ConsumeIntegralInRange<int>(0, 7);
  W.Dxe = Dxe == 0   ? sim::DxeServicesEntry::Absent
          : Dxe == 1 ? sim::DxeServicesEntry::NullPointer
                     : sim::DxeServicesEntry::Present;
  W.Board.HasBoardName = In.ConsumeIntegralInRange<int>(0, 15) != 0;
  W.Board.BoardName = BoardName(In);
  W.Board.HasSetup = In.ConsumeIntegralInRange<int>(0, 7) != 0;
  if (W.Board.HasSetup) {
    const int SizeKind = In.ConsumeIntegralInRange<int>(0, 3);
    const size_t Size =
        SizeKind == 0 ? In.ConsumeIntegralInRange<size_t>(0, 700) : platform::DefaultSetupSize;
    W.Board.Setup.assign(Size, 0);
    const std::vector<uint8_t> Bytes =
        In.ConsumeBytes<uint8_t>(In.ConsumeIntegralInRange<size_t>(0, 32));
    // The bytes the policy reads, then anywhere.
    const size_t Spots[] = {67, 68, 69, 70, 71, 72, 73, 74, 510};
    for (size_t Index = 0; Index < Bytes.size(); Index++) {
      const size_t At = Index < 9 ? Spots[Index] : Bytes[Index] * 3;
      if (At < Size) W.Board.Setup[At] = Bytes[Index];
    }
  }
  for (sim::BootProtocol Protocol : sim::AllBootProtocols) {
    const int Arrival = In.ConsumeIntegralInRange<int>(0, 5);
    W.Board.Arrivals[Protocol] = Arrival <= 2   ? sim::Arrival::BeforeEntry
                                 : Arrival <= 3 ? sim::Arrival::AfterEntry
                                                : sim::Arrival::Never;
  }
  const size_t Presets = In.ConsumeIntegralInRange<size_t>(0, 4);
  for (size_t Index = 0; Index < Presets; Index++) {
    GcdPreset P;
    P.Window = In.ConsumeIntegralInRange<size_t>(0, RuntimeMmioCount - 1);
    P.Kind = In.ConsumeIntegralInRange<int>(0, 2);
    P.Type = In.ConsumeIntegralInRange<EFI_GCD_MEMORY_TYPE>(0, 7);
    P.Capabilities = In.ConsumeBool() ? WindowCapabilities : In.ConsumeIntegral<uint64_t>();
    P.Attributes = In.ConsumeBool() ? 0 : In.ConsumeIntegral<uint64_t>() & WindowCapabilities;
    W.Gcd.push_back(P);
  }
  switch (In.ConsumeIntegralInRange<int>(0, 5)) {
  case 0:
    break;
  case 1:
    W.Inject.Kind = Fault::Allocation;
    break;
  case 2:
    W.Inject.Kind = Fault::CallsFrom;
    break;
  default:
    W.Inject.Kind = Fault::Call;
    break;
  }
  if (W.Inject.Kind == Fault::Call || W.Inject.Kind == Fault::CallsFrom) {
    W.Inject.Service = ServiceIds[In.ConsumeIntegralInRange<size_t>(0, ServiceIds.size() - 1)];
    W.Inject.Status = ErrorStatuses[In.ConsumeIntegralInRange<size_t>(
        0, sizeof(ErrorStatuses) / sizeof(ErrorStatuses[0]) - 1)];
  }
  W.Inject.Serial =
      In.ConsumeIntegralInRange<uint64_t>(1, W.Inject.Kind == Fault::Allocation ? 12 : 4);
  W.SecondPciIo = In.ConsumeIntegralInRange<int>(0, 7) == 0;
  W.SecondReadyToBoot = In.ConsumeIntegralInRange<int>(0, 7) == 0;
  return W;
}

void ApplyGcd(sim::Firmware &Fw, const World &W) {
  EFI_HANDLE Other = nullptr;
  for (const GcdPreset &P : W.Gcd) {
    const RUNTIME_MMIO_ENTRY &Row = SavedMmioTable[P.Window];
    switch (P.Kind) {
    case 0:
      Fw.Gcd().PresetRange(Row.BaseAddress, Row.Length, P.Type, P.Capabilities, P.Attributes);
      break;
    case 1:
      if (Other == nullptr) Other = Fw.Protocols().NewImageHandle("other image");
      Fw.Gcd().PresetRange(Row.BaseAddress, Row.Length, EfiGcdMemoryTypeMemoryMappedIo,
                           WindowCapabilities);
      Fw.Gcd().PresetOwner(Row.BaseAddress, Row.Length, Other);
      break;
    default:
      Fw.Gcd().PresetAttributes(Row.BaseAddress, Row.Length, P.Attributes);
      break;
    }
  }
}

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) {
  return std::memcmp(&A, &B, sizeof(A)) == 0;
}

// Open events that the rules allow at the end of the boot.
void CheckOpenEvents(sim::Firmware &Fw, const World &W, bool FaultFired) {
  const bool CloseFailed = FaultFired && W.Inject.Service == platform::Service::CloseEvent;
  const bool LocateFailed = FaultFired && W.Inject.Service == platform::Service::LocateProtocol;
  for (const sim::EventState *Event : Fw.Events().Open()) {
    if (Event->HasGroup) {
      FUZZ_CHECK(SameGuid(Event->Group, gEfiEventReadyToBootGuid));
      FUZZ_CHECK(CloseFailed);
      continue;
    }
    const sim::NotifyRegistration *Registration = nullptr;
    for (const sim::NotifyRegistration *R : Fw.Protocols().Registrations())
      if (R->Event == Event->Handle && !R->Removed) Registration = R;
    // An event with no registration would never be signalled.
    if (Registration == nullptr) {
      FUZZ_CHECK(CloseFailed);
      continue;
    }
    // Still waiting for its protocol: nothing has signalled it yet.
    if (Registration->Signals == 0) continue;
    // Signalled: each notify closes its event, the awaited one only once the
    // protocol is found.
    if (SameGuid(Registration->Protocol, gAwaitedProtocolGuid)) {
      FUZZ_CHECK(CloseFailed || LocateFailed);
    } else {
      FUZZ_CHECK(SameGuid(Registration->Protocol, gControllerListProtocolGuid) ||
                 SameGuid(Registration->Protocol, gEfiPciIoProtocolGuid));
      FUZZ_CHECK(CloseFailed);
    }
  }
}

void Describe(const sim::Firmware &Fw, const World &W) {
  std::fprintf(
      stderr, "world: board %s '%s', setup %s %zu bytes, dxe %d, fault %d %s #%llu 0x%llx\n",
      W.Board.HasBoardName ? "named" : "unnamed",
      std::string(W.Board.BoardName.begin(), W.Board.BoardName.end()).c_str(),
      W.Board.HasSetup ? "present" : "absent", W.Board.Setup.size(), static_cast<int>(W.Dxe),
      static_cast<int>(W.Inject.Kind), platform::ServiceName(W.Inject.Service),
      static_cast<unsigned long long>(W.Inject.Serial),
      static_cast<unsigned long long>(W.Inject.Status));
  for (sim::BootProtocol Protocol : sim::AllBootProtocols)
    std::fprintf(stderr, "  %s arrives %d\n", sim::BootProtocolName(Protocol),
                 static_cast<int>(W.Board.ArrivalOf(Protocol)));
  for (const sim::LoggedCall &Call : Fw.CallLog().Calls())
    std::fprintf(stderr, "  %*s%s -> 0x%llx%s\n", 2 * Call.Depth, "", Call.Service.c_str(),
                 static_cast<unsigned long long>(Call.Status), Call.Injected ? " (injected)" : "");
  for (const sim::PoolBlock &Block : Fw.Pool().LiveBlocks())
    std::fprintf(stderr, "  live block %zu bytes, serial %llu\n", Block.Size,
                 static_cast<unsigned long long>(Block.Serial));
}

Outcome RunWorld(const World &W, EFI_IMAGE_ENTRY_POINT Entry) {
  sim::FirmwareOptions Options;
  Options.DxeServices = W.Dxe;
  sim::Firmware Fw(Options);
  sim::ApplyBeforeEntry(Fw, W.Board);
  ApplyGcd(Fw, W);
  switch (W.Inject.Kind) {
  case Fault::None:
    break;
  case Fault::Allocation:
    Fw.Pool().FailAllocation(Fw.Pool().Allocations() + W.Inject.Serial);
    break;
  case Fault::Call:
    Fw.CallLog().FailCall(W.Inject.Service, W.Inject.Serial, W.Inject.Status);
    break;
  case Fault::CallsFrom:
    Fw.CallLog().FailCallsFrom(W.Inject.Service, W.Inject.Serial, W.Inject.Status);
    break;
  }

  Outcome Result;
  Result.EntryStatus = Entry(Fw.Protocols().ImageHandle(), Fw.SystemTable());
  FUZZ_CHECK(Fw.Events().CurrentTpl() == TPL_APPLICATION);
  sim::ApplyAfterEntry(Fw, W.Board);
  for (sim::BootEvent Event : sim::AllBootEvents) {
    sim::PlayBootEvent(Fw, Event);
    if (Event == sim::BootEvent::FirstPciIo && W.SecondPciIo) sim::PlayBootEvent(Fw, Event);
  }
  if (W.SecondReadyToBoot) sim::PlayBootEvent(Fw, sim::BootEvent::ReadyToBoot);

  // FUZZ_VERBOSE=1 shows the world and the call log of a reproduced input.
  if (std::getenv("FUZZ_VERBOSE") != nullptr) Describe(Fw, W);
  const std::vector<std::string> Errors = Fw.Errors();
  if (!Errors.empty()) std::fprintf(stderr, "simulator: %s\n", Errors.front().c_str());
  FUZZ_CHECK(Errors.empty());

  // The producer takes what was handed over; then only the policy record may
  // stay. A list written with a count of 0 is the producer's too, though it
  // takes nothing from it.
  std::set<uint64_t> Producers;
  for (size_t Index = 0; Fw.Board().ControllerListInterface(Index) != nullptr; Index++) {
    Fw.Board().AdoptControllerList(Index);
    if (Fw.Board().ControllerListWritten(Index))
      Producers.insert(
          reinterpret_cast<uint64_t>(Fw.Board().ControllerListInterface(Index)->ControllerList));
  }
  // A FreePool made to fail leaves its block, through no fault of the driver.
  std::set<uint64_t> Unfreed;
  for (const sim::LoggedCall &Call : Fw.CallLog().Calls())
    if (Call.Injected && Call.Service == "FreePool") Unfreed.insert(Call.Arg(0));
  size_t Policies = 0;
  for (const sim::PoolBlock &Block : Fw.Pool().LiveBlocks()) {
    const uint64_t Address = reinterpret_cast<uint64_t>(Block.Address);
    if (Unfreed.count(Address) || Producers.count(Address)) continue;
    if (Block.Size != BoardUsbPolicySize)
      std::fprintf(stderr, "pool block of %zu bytes left (serial %llu)\n", Block.Size,
                   static_cast<unsigned long long>(Block.Serial));
    FUZZ_CHECK(Block.Size == BoardUsbPolicySize);
    Policies++;
    Result.LiveBlocks.push_back(Block.Size);
  }
  FUZZ_CHECK(Policies <= 1);
  // A failed entry is unloaded: it leaves no pool at all, and no open event
  // unless a CloseEvent of its own was made to fail.
  if (EFI_ERROR(Result.EntryStatus)) {
    bool CloseFailed = false;
    for (const sim::LoggedCall &Call : Fw.CallLog().Calls())
      CloseFailed |= Call.Injected && Call.Id == platform::Service::CloseEvent;
    FUZZ_CHECK(Policies == 0);
    FUZZ_CHECK(CloseFailed || Fw.Events().Open().empty());
  }

  bool FaultFired = false;
  for (const sim::LoggedCall &Call : Fw.CallLog().Calls()) {
    FaultFired |= Call.Injected;
    Result.Calls.push_back(Call.Service);
    // GetPtr gives a pointer, which differs between the two runs.
    Result.Statuses.push_back(Call.Service == "GetPtr" ? Call.Status != 0 : Call.Status);
  }
  CheckOpenEvents(Fw, W, FaultFired);
  Result.OpenEvents = Fw.Events().Open().size();
  return Result;
}

std::vector<uint8_t> ReadImage() {
  std::ifstream File(BP_IMAGE_PATH, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(File)),
                              std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::copy(std::begin(mRuntimeMmioTable), std::end(mRuntimeMmioTable), SavedMmioTable);
  ImageFile = ReadImage();
  if (ImageFile.empty()) std::fprintf(stderr, "driver_entry: no image at %s\n", BP_IMAGE_PATH);
  FUZZ_CHECK(!ImageFile.empty());
  // The services to fail: those the driver calls on the way through a boot
  // with every protocol there, and with the late ones arriving after the entry.
  std::set<platform::Service> Ids;
  for (sim::Arrival Late : {sim::Arrival::BeforeEntry, sim::Arrival::AfterEntry}) {
    World W;
    W.Board.Arrivals[sim::BootProtocol::ControllerList] = Late;
    W.Board.Arrivals[sim::BootProtocol::Awaited] = sim::Arrival::Never;
    ResetHostDriver();
    for (const std::string &Name : RunWorld(W, BoardPolicyImageEntry).Calls) {
      platform::Service Id;
      if (platform::FindService(Name.data(), Name.size(), &Id)) Ids.insert(Id);
    }
  }
  ServiceIds.assign(Ids.begin(), Ids.end());
  FUZZ_CHECK(!ServiceIds.empty());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider In(Data, Size);
  const World W = MakeWorld(In);

  ResetHostDriver();
  const Outcome Host = RunWorld(W, BoardPolicyImageEntry);

  std::string Error;
  std::unique_ptr<sim::LoadedImage> Image = sim::LoadedImage::Load(ImageFile, &Error);
  if (!Image) std::fprintf(stderr, "driver_entry: %s\n", Error.c_str());
  FUZZ_CHECK(Image != nullptr);
  const Outcome Loaded = RunWorld(W, Image->Entry());

  FUZZ_CHECK(Host.EntryStatus == Loaded.EntryStatus);
  FUZZ_CHECK(Host.Calls == Loaded.Calls);
  FUZZ_CHECK(Host.Statuses == Loaded.Statuses);
  FUZZ_CHECK(Host.LiveBlocks == Loaded.LiveBlocks);
  FUZZ_CHECK(Host.OpenEvents == Loaded.OpenEvents);
  return 0;
}
