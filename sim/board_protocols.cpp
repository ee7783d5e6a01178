// Producers of the protocols that the driver looks for: the PCD database, the
// status code listener and the three platform protocols, plus PCI I/O.
#include <cstring>

#include "driver/firmware_services.h"
#include "sim/firmware.h"
#include "sim/firmware_thunks.h"
#include "uefi/arch_protocols.h"

namespace sim {

// These two tables are members, filled once here; InstallPcd and InstallStatusCode publish their
// addresses, so a repeated install offers the same table again, unlike the port-disable and
// controller-list installs.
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

// Assigning may move the string's storage, so a pointer that GetPtr gave out before must not be
// used afterwards.
void BoardProtocols::SetBoardName(const std::u16string &Name) {
  BoardNameSet_ = true;
  BoardName_ = Name;
}

// The flag, not an empty string, makes GetPtr give null: an empty name that was set still gives a
// pointer, to its terminator.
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

// The numeric getters look nothing up: whatever the token, they log the call and give the caller
// what C.Return makes of 0, cut to the width of the service.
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
  // An injected fault returns before anything is stored, so StatusCodes() lists only the reports
  // that the listener took in.
  if (C.Injected()) return C.Return(C.FaultStatus());
  ReportedStatusCode Record;
  Record.Type = Type;
  Record.Value = Value;
  Record.Instance = Instance;
  // The GUID and the data are copied, since the caller's memory need not outlive the call;
  // DataPointer keeps just the address, as a number.
  if (CallerId != nullptr) {
    Record.HasCallerId = true;
    std::memcpy(&Record.CallerId, CallerId, sizeof(EFI_GUID));
  }
  Record.DataPointer = reinterpret_cast<uint64_t>(Data);
  if (Data != nullptr) {
    // EFI_STATUS_CODE_DATA: UINT16 HeaderSize, UINT16 Size, then the rest.
    const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Data);
    uint16_t HeaderSize, Size;
    // Copied bytewise, so the block needs no alignment. Both sizes count towards the copy: a
    // HeaderSize of 20 and a Size of 4 store 24 bytes, and the caller must have that many
    // readable. The sum is an int, so it does not wrap at 16 bits.
    std::memcpy(&HeaderSize, Bytes, 2);
    std::memcpy(&Size, Bytes + 2, 2);
    Record.Data.assign(Bytes, Bytes + HeaderSize + Size);
  }
  // Stored before the result is given, so a report is kept even when SetStatusCodeResult has
  // chosen an error.
  C.F.Board_.StatusCodes_.push_back(std::move(Record));
  return C.Return(C.F.Board_.StatusCodeResult_);
}

// ---- Port disable ----

void FirmwareThunks::FillPortDisable(PORT_DISABLE_PROTOCOL *Table) {
  FillUnexpected(PortDisableTable, Table->Function, 6);
  // Set after the fill, so that the fill cannot overwrite the one entry that is served.
  Table->DisablePorts = DisablePorts;
}

EFI_HANDLE BoardProtocols::InstallPortDisable() {
  // Held through a unique_ptr because the firmware keeps the interface's address: the vector may
  // move its elements when it grows, but the object stays where it is.
  PortDisables_.push_back(std::make_unique<PortDisableObject>());
  PORT_DISABLE_PROTOCOL *Interface = &PortDisables_.back()->Interface;
  // The table is complete before Install publishes it, so whoever finds the protocol can call it
  // at once.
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
  // This is compared by address with each instance made here. An unknown one is noted as an error,
  // yet the call is still logged and answered like the others.
  for (auto &Object : C.F.Board_.PortDisables_)
    Known = Known || &Object->Interface == This;
  if (!Known) C.F.RecordError("DisablePorts with a This that is no port-disable instance");
  C.F.Board_.DisablePorts_.push_back(
      DisablePortsCall{reinterpret_cast<uint64_t>(This), Reserved, MaskA, MaskB});
  // Runs after the call is logged and before the result is read, so an action that calls
  // SetDisablePortsResult changes the answer to this very call.
  if (C.F.Board_.DisablePortsAction_ != nullptr) C.F.Board_.DisablePortsAction_(C.F);
  return C.Return(C.F.Board_.DisablePortsResult_);
}

// ---- Controller list ----

EFI_HANDLE BoardProtocols::InstallControllerList() {
  ControllerLists_.push_back(std::make_unique<ControllerListObject>());
  CONTROLLER_LIST_PROTOCOL &Block = ControllerLists_.back()->Interface;
  // The pattern must be in place before Install: the driver may write the block from then on, and
  // ControllerListUntouched and ControllerListWritten judge it against its state as installed.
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

// A missing instance gives false here and in ControllerListWritten too, so false from one does not
// imply true from the other.
bool BoardProtocols::ControllerListUntouched(size_t Index) const {
  if (Index >= ControllerLists_.size()) return false;
  return platform::ControllerListUntouched(ControllerLists_[Index]->Interface);
}

bool BoardProtocols::ControllerListWritten(size_t Index) const {
  if (Index >= ControllerLists_.size()) return false;
  return platform::ControllerListWritten(ControllerLists_[Index]->Interface);
}

namespace {

// What the producer takes while the list is read: once taken, a block no
// longer counts in the pool, and is not live to the rest of the reading.
struct Adoption {
  Pool &Blocks;
  AdoptedControllerList &Result;
};

// Context is the Pool itself here, while the three callbacks below get the Adoption; each cast has
// to match what DecodeControllerList passes. Size is taken from the live block that starts exactly
// at Address, and is left alone when the answer is FALSE.
BOOLEAN FindLiveBlock(const VOID *Context, UINT64 Address, UINT64 *Size) {
  const Pool &Blocks = *static_cast<const Pool *>(Context);
  const void *Start = reinterpret_cast<const void *>(Address);
  if (!Blocks.IsLive(Start)) return FALSE;
  for (const PoolBlock &Block : Blocks.LiveBlocks()) {
    if (Block.Address == Start) *Size = Block.Size;
  }
  return TRUE;
}

VOID TakeList(VOID *Context, UINT64 Address) {
  static_cast<Adoption *>(Context)->Blocks.Release(reinterpret_cast<const void *>(Address));
}

// Copies what it needs out of the record and its path before it releases either, so nothing is
// read from a block that the pool has let go.
VOID TakeRecord(VOID *Context, const platform::ControllerEntry &Read) {
  Adoption &Taking = *static_cast<Adoption *>(Context);
  AdoptedController Entry;
  Entry.Address = Read.Address;
  // Without a readable record the entry keeps its defaults but is still added, with its Address,
  // so that the result shows it.
  if (const CONTROLLER_RECORD *Record = Read.Record) {
    Entry.Kind = Record->Kind;
    Entry.Unwritten.assign(Record->Unwritten, Record->Unwritten + sizeof(Record->Unwritten));
    Entry.DevicePathAddress = Read.PathAddress;
    Entry.Reserved = Record->Reserved;
  }
  const uint8_t *Path = reinterpret_cast<const uint8_t *>(Read.PathAddress);
  // PathSize and PathLive are judged separately: a live block with a PathSize of 0 is released
  // although none of its bytes are decoded.
  Entry.DevicePathValid = Read.PathSize != 0;
  if (Entry.DevicePathValid) Entry.DevicePath.assign(Path, Path + Read.PathSize);
  if (Read.PathLive) Taking.Blocks.Release(Path);
  if (Read.Record != nullptr) Taking.Blocks.Release(Read.Record);
  Taking.Result.Records.push_back(std::move(Entry));
}

VOID NoteProblem(VOID *Context, const char *Line) {
  static_cast<Adoption *>(Context)->Result.Problems.push_back(Line);
}

} // namespace

void BoardProtocols::DecodeControllerList(const CONTROLLER_LIST_PROTOCOL &Block,
                                          AdoptedControllerList &Result) {
  // Count and address are stored as they stand in the block, so the caller has them even if the
  // reading reports problems.
  Result.Count = Block.ControllerCount;
  Result.ListAddress = reinterpret_cast<uint64_t>(Block.ControllerList);
  Adoption Taking = {Owner_.Pool(), Result};
  // Lookup and callbacks share one pool, which is how a block released by TakeList or TakeRecord
  // drops out of later lookups.
  const platform::LiveBlockLookup Live = {&Owner_.Pool(), FindLiveBlock};
  platform::ReadControllerList(Block, Live, {&Taking, TakeList, TakeRecord, NoteProblem});
}

AdoptedControllerList BoardProtocols::AdoptControllerList(size_t Index) {
  AdoptedControllerList Result;
  // A missing instance is reported as a problem with Ok left false: index 2 with two instances
  // gives "no controller-list instance 2".
  if (Index >= ControllerLists_.size()) {
    Result.Problems.push_back("no controller-list instance " + std::to_string(Index));
    return Result;
  }
  ControllerListObject &Object = *ControllerLists_[Index];
  // The stored decode is returned without looking at the block again, so what the driver writes
  // there after the adoption does not show.
  if (Object.Adopted) return Object.Decoded;
  DecodeControllerList(Object.Interface, Result);
  Result.Ok = Result.Problems.empty();
  // Nothing was taken while the list stays unwritten: a later adoption tries again.
  if (Result.ListAddress != ControllerListGarbagePointer) {
    // Stored even when Ok is false: blocks released by this reading are no longer live, so a
    // second reading would find problems that the first did not.
    Object.Adopted = true;
    Object.Decoded = Result;
  }
  return Result;
}

// ---- Dummies ----

EFI_HANDLE BoardProtocols::InstallAwaited() {
  // Each install gets a DummyObject of its own, so that every instance has a distinct, non-null
  // interface address; the word inside is not used here.
  Dummies_.push_back(std::make_unique<DummyObject>());
  return Install(gAwaitedProtocolGuid, Dummies_.back().get(), "Awaited");
}

// Installs nothing: the caller puts the pointer into the protocol database itself. Dummies_ keeps
// ownership, so the pointer must not be freed and ends with this BoardProtocols.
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
