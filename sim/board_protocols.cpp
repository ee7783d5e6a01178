// Producers of the protocols that the driver looks for: the PCD database, the
// status code listener and the three platform protocols, plus PCI I/O.
#include <cstring>

#include "devicepath/node_walk.h"
#include "driver/firmware_services.h"
#include "sim/firmware.h"
#include "sim/firmware_thunks.h"
#include "uefi/arch_protocols.h"

namespace sim {

BoardProtocols::BoardProtocols(Firmware &Owner) : Owner_(Owner) {
  FirmwareThunks::FillPcd(&Pcd_);
  StatusCode_.ReportStatusCode = FirmwareThunks::ReportStatusCode;
}

EFI_HANDLE BoardProtocols::Install(const EFI_GUID &Protocol, void *Interface,
                                   const std::string &Name) {
  return Owner_.Protocols().InstallFromHost(Protocol, Interface, Name);
}

// ---- PCD ----

EFI_HANDLE BoardProtocols::InstallPcd() {
  return Install(gPcdProtocolGuid, &Pcd_, "PCD");
}

void BoardProtocols::SetBoardName(const std::u16string &Name) {
  BoardNameSet_ = true;
  BoardName_ = Name;
}

void BoardProtocols::SetBoardNameNull() {
  BoardNameSet_ = false;
  BoardName_.clear();
}

void FirmwareThunks::FillPcd(PCD_PROTOCOL *Table) {
  Table->SetSku = PcdSetSku;
  Table->Get8 = PcdGet8;
  Table->Get16 = PcdGet16;
  Table->Get32 = PcdGet32;
  Table->Get64 = PcdGet64;
  Table->GetPtr = PcdGetPtr;
  Table->GetBool = PcdGetBool;
  Table->GetSize = PcdGetSize;
}

VOID EFIAPI FirmwareThunks::PcdSetSku(UINTN SkuId) {
  Call C(Service::SetSku, {ValueArg(SkuId)});
  (VOID) C.Return(0); // the service returns nothing; the log records 0
}

UINT8 EFIAPI FirmwareThunks::PcdGet8(UINTN TokenNumber) {
  Call C(Service::Get8, {ValueArg(TokenNumber)});
  return static_cast<UINT8>(C.Return(0));
}

UINT16 EFIAPI FirmwareThunks::PcdGet16(UINTN TokenNumber) {
  Call C(Service::Get16, {ValueArg(TokenNumber)});
  return static_cast<UINT16>(C.Return(0));
}

UINT32 EFIAPI FirmwareThunks::PcdGet32(UINTN TokenNumber) {
  Call C(Service::Get32, {ValueArg(TokenNumber)});
  return static_cast<UINT32>(C.Return(0));
}

UINT64 EFIAPI FirmwareThunks::PcdGet64(UINTN TokenNumber) {
  Call C(Service::Get64, {ValueArg(TokenNumber)});
  return C.Return(0);
}

// A fault on GetPtr makes it give null.
VOID *EFIAPI FirmwareThunks::PcdGetPtr(UINTN TokenNumber) {
  Call C(Service::GetPtr, {ValueArg(TokenNumber)});
  void *Result = nullptr;
  if (!C.Injected() && TokenNumber == PcdTokenBoardName && C.F.Board_.BoardNameSet_) {
    Result = &C.F.Board_.BoardName_[0]; // the string's own storage, terminated
  }
  (VOID)
      C.Return(reinterpret_cast<uint64_t>(Result)); // logged as a number, given back as the pointer
  return Result;
}

BOOLEAN EFIAPI FirmwareThunks::PcdGetBool(UINTN TokenNumber) {
  Call C(Service::GetBool, {ValueArg(TokenNumber)});
  return static_cast<BOOLEAN>(C.Return(0));
}

UINTN EFIAPI FirmwareThunks::PcdGetSize(UINTN TokenNumber) {
  Call C(Service::GetSize, {ValueArg(TokenNumber)});
  return C.Return(0);
}

// ---- Status code ----

EFI_HANDLE BoardProtocols::InstallStatusCode() {
  return Install(gEfiStatusCodeRuntimeProtocolGuid, &StatusCode_, "StatusCode");
}

EFI_STATUS EFIAPI FirmwareThunks::ReportStatusCode(EFI_STATUS_CODE_TYPE Type,
                                                   EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                   const EFI_GUID *CallerId,
                                                   EFI_STATUS_CODE_DATA *Data) {
  Call C(Service::ReportStatusCode, {ValueArg(Type), ValueArg(Value), ValueArg(Instance),
                                     PointerArg(CallerId), PointerArg(Data)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  ReportedStatusCode Record;
  Record.Type = Type;
  Record.Value = Value;
  Record.Instance = Instance;
  if (CallerId != nullptr) {
    Record.HasCallerId = true;
    std::memcpy(&Record.CallerId, CallerId, sizeof(EFI_GUID));
  }
  Record.DataPointer = reinterpret_cast<uint64_t>(Data);
  if (Data != nullptr) {
    // EFI_STATUS_CODE_DATA: UINT16 HeaderSize, UINT16 Size, then the rest.
    const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Data);
    uint16_t HeaderSize, Size;
    std::memcpy(&HeaderSize, Bytes, 2);
    std::memcpy(&Size, Bytes + 2, 2);
    Record.Data.assign(Bytes, Bytes + HeaderSize + Size);
  }
  C.F.Board_.StatusCodes_.push_back(std::move(Record));
  return C.Return(C.F.Board_.StatusCodeResult_);
}

// ---- Port disable ----

void FirmwareThunks::FillPortDisable(PORT_DISABLE_PROTOCOL *Table) {
  FillUnexpected(PortDisableTable, Table->Function, 6);
  Table->DisablePorts = DisablePorts;
}

EFI_HANDLE BoardProtocols::InstallPortDisable() {
  PortDisables_.push_back(std::make_unique<PortDisableObject>());
  PORT_DISABLE_PROTOCOL *Interface = &PortDisables_.back()->Interface;
  FirmwareThunks::FillPortDisable(Interface);
  return Install(gPortDisableProtocolGuid, Interface, "PortDisable");
}

PORT_DISABLE_PROTOCOL *BoardProtocols::PortDisableInterface(size_t Index) {
  return Index < PortDisables_.size() ? &PortDisables_[Index]->Interface : nullptr;
}

EFI_STATUS EFIAPI FirmwareThunks::DisablePorts(PORT_DISABLE_PROTOCOL *This, UINTN Reserved,
                                               UINT32 MaskA, UINT32 MaskB) {
  Call C(Service::DisablePorts,
         {PointerArg(This), ValueArg(Reserved), ValueArg(MaskA), ValueArg(MaskB)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  bool Known = false;
  for (auto &Object : C.F.Board_.PortDisables_)
    Known = Known || &Object->Interface == This;
  if (!Known) C.F.RecordError("DisablePorts with a This that is no port-disable instance");
  C.F.Board_.DisablePorts_.push_back(
      DisablePortsCall{reinterpret_cast<uint64_t>(This), Reserved, MaskA, MaskB});
  if (C.F.Board_.DisablePortsAction_ != nullptr) C.F.Board_.DisablePortsAction_(C.F);
  return C.Return(C.F.Board_.DisablePortsResult_);
}

// ---- Controller list ----

EFI_HANDLE BoardProtocols::InstallControllerList() {
  ControllerLists_.push_back(std::make_unique<ControllerListObject>());
  CONTROLLER_LIST_PROTOCOL &Block = ControllerLists_.back()->Interface;
  platform::FillControllerListPattern(&Block);
  return Install(gControllerListProtocolGuid, &Block, "ControllerList");
}

CONTROLLER_LIST_PROTOCOL *BoardProtocols::ControllerListInterface(size_t Index) {
  return Index < ControllerLists_.size() ? &ControllerLists_[Index]->Interface : nullptr;
}

std::vector<uint8_t> BoardProtocols::ControllerListBytes(size_t Index) const {
  if (Index >= ControllerLists_.size()) return {};
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(&ControllerLists_[Index]->Interface);
  return std::vector<uint8_t>(Bytes, Bytes + sizeof(CONTROLLER_LIST_PROTOCOL));
}

bool BoardProtocols::ControllerListUntouched(size_t Index) const {
  if (Index >= ControllerLists_.size()) return false;
  return platform::ControllerListUntouched(ControllerLists_[Index]->Interface);
}

bool BoardProtocols::ControllerListWritten(size_t Index) const {
  if (Index >= ControllerLists_.size()) return false;
  return platform::ControllerListWritten(ControllerLists_[Index]->Interface);
}

size_t BoardProtocols::LiveBlockSize(const void *Address) const {
  if (Address == nullptr || !Owner_.Pool().IsLive(Address)) return 0;
  for (const PoolBlock &Block : Owner_.Pool().LiveBlocks()) {
    if (Block.Address == Address) return Block.Size;
  }
  return 0;
}

// Reads a device path inside its pool block: nodes of at least 4 bytes, up to
// the end-of-entire-path node.
static bool ReadDevicePath(const uint8_t *Path, size_t BlockSize, std::vector<uint8_t> &Bytes) {
  for (const EFI_DEVICE_PATH_PROTOCOL *Node : DeviceNodes(Path, BlockSize)) {
    if (!IsEndEntire(Node)) continue;
    Bytes.assign(Path, Path + NodeOffset(Path, Node) + NodeLength(Node));
    return true;
  }
  return false;
}

void BoardProtocols::DecodeControllerList(const CONTROLLER_LIST_PROTOCOL &Block,
                                          AdoptedControllerList &Result) {
  Result.Count = Block.ControllerCount;
  Result.ListAddress = reinterpret_cast<uint64_t>(Block.ControllerList);
  if (Result.ListAddress == ControllerListGarbagePointer) {
    Result.Problems.push_back("ControllerList was never written");
    return;
  }
  // A list of no records is still handed over (PoolAlloc of 0 bytes).
  if (Result.Count == 0) {
    if (Block.ControllerList != nullptr) Owner_.Pool().Release(Block.ControllerList);
    return;
  }
  size_t ListSize = LiveBlockSize(Block.ControllerList);
  if (ListSize < Result.Count * sizeof(CONTROLLER_RECORD *)) {
    Result.Problems.push_back("ControllerList is not a live pool block of ControllerCount entries");
    return;
  }
  CONTROLLER_RECORD **List = Block.ControllerList;
  Owner_.Pool().Release(List);
  for (uint8_t Index = 0; Index < Result.Count; Index++) {
    AdoptedController Entry;
    Entry.Address = reinterpret_cast<uint64_t>(List[Index]);
    std::string Where = "record " + std::to_string(Index);
    if (LiveBlockSize(List[Index]) < sizeof(CONTROLLER_RECORD)) {
      Result.Problems.push_back(Where + " is not a live 24-byte pool block");
      Result.Records.push_back(Entry);
      continue;
    }
    const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(List[Index]);
    Entry.Kind = Bytes[0];
    Entry.Unwritten.assign(Bytes + 1, Bytes + 8);
    std::memcpy(&Entry.DevicePathAddress, Bytes + 8, 8);
    std::memcpy(&Entry.Reserved, Bytes + 16, 8);
    const void *Path = reinterpret_cast<const void *>(Entry.DevicePathAddress);
    size_t PathSize = LiveBlockSize(Path);
    if (Path == nullptr) {
      // A conversion that gave nothing: the record is published with a null path.
    } else if (PathSize == 0) {
      Result.Problems.push_back(Where + ": its device path is not a live pool block");
    } else {
      Entry.DevicePathValid =
          ReadDevicePath(static_cast<const uint8_t *>(Path), PathSize, Entry.DevicePath);
      if (!Entry.DevicePathValid) {
        Result.Problems.push_back(Where + ": its device path has no end node inside its block");
      }
      Owner_.Pool().Release(Path);
    }
    Owner_.Pool().Release(List[Index]);
    Result.Records.push_back(Entry);
  }
}

AdoptedControllerList BoardProtocols::AdoptControllerList(size_t Index) {
  AdoptedControllerList Result;
  if (Index >= ControllerLists_.size()) {
    Result.Problems.push_back("no controller-list instance " + std::to_string(Index));
    return Result;
  }
  ControllerListObject &Object = *ControllerLists_[Index];
  if (Object.Adopted) return Object.Decoded;
  DecodeControllerList(Object.Interface, Result);
  Result.Ok = Result.Problems.empty();
  // Nothing was taken while the list stays unwritten: a later adoption tries again.
  if (Result.ListAddress != ControllerListGarbagePointer) {
    Object.Adopted = true;
    Object.Decoded = Result;
  }
  return Result;
}

// ---- Dummies ----

EFI_HANDLE BoardProtocols::InstallAwaited() {
  Dummies_.push_back(std::make_unique<DummyObject>());
  return Install(gAwaitedProtocolGuid, Dummies_.back().get(), "Awaited");
}

void *BoardProtocols::NewDummyInterface() {
  Dummies_.push_back(std::make_unique<DummyObject>());
  return Dummies_.back().get();
}

EFI_HANDLE BoardProtocols::InstallPciIo() {
  Dummies_.push_back(std::make_unique<DummyObject>());
  return Install(gEfiPciIoProtocolGuid, Dummies_.back().get(), "PciIo");
}

// Only their presence counts: the services look them up.
EFI_HANDLE BoardProtocols::InstallVariableArch() {
  Dummies_.push_back(std::make_unique<DummyObject>());
  return Install(gEfiVariableArchProtocolGuid, Dummies_.back().get(), "VariableArch");
}

EFI_HANDLE BoardProtocols::InstallCpuArch() {
  Dummies_.push_back(std::make_unique<DummyObject>());
  return Install(gEfiCpuArchProtocolGuid, Dummies_.back().get(), "CpuArch");
}

} // namespace sim
