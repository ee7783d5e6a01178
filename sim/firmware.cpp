/*
 * Builds the simulated system, boot, runtime and DXE tables and carries calls made through their
 * entries to the active Firmware. Each service table is first filled with entries that report an
 * unexpected service, then the served ones are written over them, and its header is sealed last. A
 * served entry makes a Call, which checks the pointer arguments, logs the call and settles whether
 * a fault or a refusal takes the place of the service; Return closes the record. The entries get
 * no context argument, so they find their Firmware through one file-wide pointer, which must be
 * set first.
 */
#include "sim/firmware.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/firmware_names.h"
#include "platform/service_args.h"
#include "platform/services.h"
#include "sim/firmware_thunks.h"
#include "sim/tpl_rules.h"

namespace sim {

namespace {

// Null until the first Firmware activates itself. It moves together with ActivePool.
Firmware *ActiveFirmware = nullptr;

// The signatures are eight ASCII characters read as a little-endian number, so the lowest byte,
// 0x49, is the first letter, "I".
constexpr uint64_t SystemTableSignature = 0x5453595320494249ULL;     // "IBI SYST"
constexpr uint64_t BootServicesSignature = 0x56524553544F4F42ULL;    // "BOOTSERV"
constexpr uint64_t RuntimeServicesSignature = 0x56524553544E5552ULL; // "RUNTSERV"
constexpr uint64_t DxeServicesSignature = 0x565245535F455844ULL;     // "DXE_SERV"
// Major version in the high half, minor in the low half with two decimal digits: (2 << 16) | 70 is
// 0x00020046, revision 2.70.
constexpr uint32_t UefiRevision = (2u << 16) | 70u;
constexpr uint32_t PiRevision = (1u << 16) | 70u;

// The reflected CRC-32 that UEFI table headers use, one bit at a time: it starts from all ones and
// is inverted at the end, so empty input gives 0.
uint32_t Crc32(const void *Data, size_t Size) {
  const uint8_t *Bytes = static_cast<const uint8_t *>(Data);
  uint32_t Crc = 0xFFFFFFFFu;
  for (size_t Index = 0; Index < Size; Index++) {
    Crc ^= Bytes[Index];
    // 0 - (Crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // mixed in without a branch.
    for (int Bit = 0; Bit < 8; Bit++)
      Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
  }
  return ~Crc;
}

// Call this after the last change to the table: a field written later would leave the CRC stale.
template <typename Table> void SealHeader(Table &T, uint64_t Signature, uint32_t Revision) {
  T.Hdr.Signature = Signature;
  T.Hdr.Revision = Revision;
  T.Hdr.HeaderSize = sizeof(Table);
  // The CRC covers the whole table, header included, with its own field counted as zero.
  T.Hdr.CRC32 = 0;
  T.Hdr.Reserved = 0;
  T.Hdr.CRC32 = Crc32(&T, sizeof(Table));
}

// Past its header a table is a row of 8-byte pointers, so the remaining size divided by 8 is the
// number of slots.
constexpr size_t BootSlots = (sizeof(EFI_BOOT_SERVICES) - sizeof(EFI_TABLE_HEADER)) / 8;
constexpr size_t RuntimeSlots = (sizeof(EFI_RUNTIME_SERVICES) - sizeof(EFI_TABLE_HEADER)) / 8;
constexpr size_t DxeSlots = (sizeof(EFI_DXE_SERVICES) - sizeof(EFI_TABLE_HEADER)) / 8;
constexpr size_t PortDisableSlots = sizeof(PORT_DISABLE_PROTOCOL::Function) / sizeof(void *);
// Slots are turned into services by their position in the list, so a list of another length must
// not compile.
static_assert(BootServiceCount == BootSlots, "boot service list");
static_assert(RuntimeServiceCount == RuntimeSlots, "runtime service list");
static_assert(DxeServiceCount == DxeSlots, "DXE service list");
static_assert(PortDisableServiceCount == PortDisableSlots + 1, "port-disable list");

Service SlotService(ThunkTable Table, size_t Slot) {
  switch (Table) {
  case BootTable:
    return ServiceAt(ServiceTable::Boot, Slot);
  case RuntimeTable:
    return ServiceAt(ServiceTable::Runtime, Slot);
  case DxeTable:
    return ServiceAt(ServiceTable::Dxe, Slot);
  case PortDisableTable:
    return ServiceAt(ServiceTable::PortDisable, Slot);
  }
  return Service::Unlisted;
}

// The unexpected entries take no parameters: under the Microsoft convention
// the caller owns the stack, so whatever it passes is simply ignored.
template <ThunkTable Table, size_t Slot> NODISCARD EFI_STATUS EFIAPI UnexpectedEntry() {
  // The table and slot are template arguments, so each slot has a function of its own that knows
  // its place though it receives nothing.
  return FirmwareThunks::Unexpected(Table, Slot);
}

// The sequence must start at 0, so that each thunk's slot number equals its position. The copy is
// bytewise because the table fields have differing function pointer types.
template <ThunkTable Table, size_t... Slots>
void StoreUnexpected(uint8_t *Entries, std::index_sequence<Slots...>) {
  void *Thunks[] = {reinterpret_cast<void *>(&UnexpectedEntry<Table, Slots>)...};
  std::memcpy(Entries, Thunks, sizeof(Thunks));
}

} // namespace

// ---- Argument builders ----

CallArg ValueArg(uint64_t Value) {
  CallArg Arg;
  Arg.Value = Value;
  return Arg;
}

CallArg PointerArg(const void *Pointer) {
  return ValueArg(reinterpret_cast<uint64_t>(Pointer));
}

// A null pointer leaves HasGuid false, which keeps it distinct from a GUID of all zeros.
void GuidArg(CallArg *Arg) {
  const EFI_GUID *Guid = reinterpret_cast<const EFI_GUID *>(Arg->Value);
  if (Guid == nullptr) return;
  Arg->HasGuid = true;
  std::memcpy(&Arg->Guid, Guid, sizeof(EFI_GUID));
}

void TextArg(CallArg *Arg) {
  const CHAR16 *Text = reinterpret_cast<const CHAR16 *>(Arg->Value);
  if (Text == nullptr) return;
  Arg->HasText = true;
  Arg->Text = Text;
}

namespace {

// Why an image's argument is refused before any read through it; "" when it
// may be used.
std::string RefusalOf(const ArgDecl &Decl, uint64_t Value) {
  if (Decl.Kind == ArgKind::Value) return "";
  // Null is settled before the alignment test, which it would pass, since 0 % Align is 0.
  if (Value == 0) return Decl.Null == ArgNull::Refused ? std::string(Decl.Name) + " is null" : "";
  // With Align 8, address 0x1004 leaves 4 and is refused; 0x1008 passes.
  if (Value % Decl.Align == 0) return "";
  char Where[24];
  std::snprintf(Where, sizeof(Where), "0x%llX", static_cast<unsigned long long>(Value));
  return std::string(Decl.Name) + " at " + Where + " is not " + std::to_string(Decl.Align) +
         "-byte aligned";
}

// What the log keeps of an argument that passed its check.
void Capture(const ArgDecl &Decl, CallArg *Arg) {
  switch (Decl.Kind) {
  case ArgKind::Value:
  case ArgKind::Pointer:
    return;
  case ArgKind::Guid:
    return GuidArg(Arg);
  case ArgKind::Text:
    return TextArg(Arg);
  case ArgKind::Pointee:
    // The logged value becomes the 8 bytes pointed at, in place of the address; null stays 0. The
    // thunk still has the address in its own parameter.
    if (Arg->Value != 0) std::memcpy(&Arg->Value, reinterpret_cast<const void *>(Arg->Value), 8);
    return;
  }
}

} // namespace

// ---- Thunk plumbing ----

Firmware &FirmwareThunks::Fw() {
  // With no Firmware there is no error list to write to, so the message goes to stderr and the
  // process ends.
  if (ActiveFirmware == nullptr) {
    std::fprintf(stderr, "simulated firmware: a table entry was called with no Firmware active\n");
    std::abort();
  }
  return *ActiveFirmware;
}

// F is bound once at entry, so the call stays with the same Firmware even if another is activated
// while it runs.
FirmwareThunks::Call::Call(Service Id, std::vector<CallArg> Args, const void *Caller) : F(Fw()) {
  Begin(Id, ServiceName(Id), std::move(Args));
  F.CallLog().NoteCaller(Caller);
}

FirmwareThunks::Call::Call(const char *Name, std::vector<CallArg> Args, const void *Caller)
    : F(Fw()) {
  Service Id = Service::Unlisted;
  (VOID) platform::FindService(Name, std::strlen(Name), &Id); // unlisted names keep Unlisted
  Begin(Id, Name, std::move(Args));
  F.CallLog().NoteCaller(Caller);
}

void FirmwareThunks::Call::Begin(Service Id, const char *Name, std::vector<CallArg> Args) {
  // Every pointer the image passes is checked against the service's
  // declaration before anything reads through it, this logging included.
  std::string Refusal;
  // Stops at the first refusal, so a call with two bad pointers reports the earlier one.
  for (size_t Index = 0; Index < Args.size() && Refusal.empty(); Index++) {
    const ArgDecl *Decl = ArgOf(Id, Index);
    if (Decl != nullptr) Refusal = RefusalOf(*Decl, Args[Index].Value);
  }
  // A second pass, so that nothing is read through a good pointer when a later argument of the
  // same call is bad.
  for (size_t Index = 0; Index < Args.size() && Refusal.empty(); Index++) {
    const ArgDecl *Decl = ArgOf(Id, Index);
    if (Decl != nullptr) Capture(*Decl, &Args[Index]);
  }
  // A refused call is logged too, with its arguments as raw values.
  Injected_ = F.BeginCall(Id, Name, std::move(Args), &Index_, &FaultStatus_);
  if (!Refusal.empty()) {
    F.RecordError(std::string(Name) + ": " + Refusal);
    Refused_ = true;
    // Thunks that test only Injected() then skip the service as well. The refusal also replaces
    // the status of a fault injected into the same call.
    Injected_ = true;
    FaultStatus_ = EFI_INVALID_PARAMETER;
  }
}

// The error is recorded even when a fault is injected; the fault only changes the status returned.
EFI_STATUS FirmwareThunks::Unexpected(ThunkTable Table, size_t Slot) {
  const Service Id = SlotService(Table, Slot);
  Call C(Id, {});
  C.F.RecordError(std::string("unexpected service ") + ServiceName(Id));
  return C.Return(C.Injected() ? C.FaultStatus() : EFI_UNSUPPORTED);
}

// Count must equal the slot count fixed at compile time for that table; otherwise the entries are
// left untouched.
void FirmwareThunks::FillUnexpected(ThunkTable Table, void *Entries, size_t Count) {
  uint8_t *Bytes = static_cast<uint8_t *>(Entries);
  switch (Table) {
  case BootTable:
    if (Count == BootSlots)
      StoreUnexpected<BootTable>(Bytes, std::make_index_sequence<BootSlots>());
    return;
  case RuntimeTable:
    if (Count == RuntimeSlots) {
      StoreUnexpected<RuntimeTable>(Bytes, std::make_index_sequence<RuntimeSlots>());
    }
    return;
  case DxeTable:
    if (Count == DxeSlots) StoreUnexpected<DxeTable>(Bytes, std::make_index_sequence<DxeSlots>());
    return;
  case PortDisableTable:
    if (Count == PortDisableSlots)
      StoreUnexpected<PortDisableTable>(Bytes, std::make_index_sequence<PortDisableSlots>());
    return;
  }
}

EFI_STATUS EFIAPI FirmwareThunks::AllocatePool(UINT32 PoolType, UINTN Size, VOID **Buffer) {
  Call C(Service::AllocatePool, {ValueArg(PoolType), ValueArg(Size), PointerArg(Buffer)});
  if (C.Injected()) {
    // An injected failure does not reach Allocate, so the pool is told of it here.
    C.F.Pool_.CountRefusal();
    return C.Return(C.FaultStatus());
  }
  EFI_STATUS Status = C.F.Pool_.Allocate(PoolType, Size, Buffer);
  // *Buffer is read only after success, when the pool has stored the new address there.
  if (!EFI_ERROR(Status)) C.Output(reinterpret_cast<uint64_t>(*Buffer));
  return C.Return(Status);
}

EFI_STATUS EFIAPI FirmwareThunks::FreePool(VOID *Buffer) {
  Call C(Service::FreePool, {PointerArg(Buffer)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  return C.Return(C.F.Pool_.Free(Buffer));
}

void FirmwareThunks::FillBootServices(EFI_BOOT_SERVICES *Table) {
  std::memset(Table, 0, sizeof(*Table));
  FillUnexpected(BootTable, reinterpret_cast<uint8_t *>(Table) + sizeof(EFI_TABLE_HEADER),
                 BootSlots);
// Within this struct the bare name Field is the thunk named like the table field. The macro serves
// the two fill functions below as well, and the last one undefines it.
#define SIM_SERVE(Field) platform::SetEntry(Table->Field, Field);
  PLATFORM_SERVED_BOOT_SERVICES(SIM_SERVE)
}

void FirmwareThunks::FillRuntimeServices(EFI_RUNTIME_SERVICES *Table) {
  std::memset(Table, 0, sizeof(*Table));
  FillUnexpected(RuntimeTable, reinterpret_cast<uint8_t *>(Table) + sizeof(EFI_TABLE_HEADER),
                 RuntimeSlots);
  PLATFORM_SERVED_RUNTIME_SERVICES(SIM_SERVE)
}

void FirmwareThunks::FillDxeServices(EFI_DXE_SERVICES *Table) {
  std::memset(Table, 0, sizeof(*Table));
  FillUnexpected(DxeTable, reinterpret_cast<uint8_t *>(Table) + sizeof(EFI_TABLE_HEADER), DxeSlots);
  PLATFORM_SERVED_DXE_SERVICES(SIM_SERVE)
#undef SIM_SERVE
}

// ---- Firmware ----

Firmware::Firmware(const FirmwareOptions &Options)
    : Options_(Options), Vendor_(u"BoardPolicy Sim") {
  // Both pointers are saved before Activate overwrites them, for the destructor to put back.
  Previous_ = ActiveFirmware;
  PreviousPool_ = ActivePool;
  BuildTables();
  Activate();
  if (Options_.VariableArch) Board_.InstallVariableArch();
  if (Options_.CpuArch) Board_.InstallCpuArch();
}

Firmware::~Firmware() {
  // A Firmware that is not active leaves the pointers alone, as they belong to another one.
  if (ActiveFirmware == this) {
    ActiveFirmware = Previous_;
    ActivePool = PreviousPool_;
  }
}

Firmware *Firmware::Active() {
  return ActiveFirmware;
}

// Previous_ is not touched, so activating again does not change what the destructor goes back to.
void Firmware::Activate() {
  ActiveFirmware = this;
  ActivePool = &Pool_;
}

void Firmware::BuildTables() {
  FirmwareThunks::FillBootServices(&Boot_);
  FirmwareThunks::FillRuntimeServices(&Runtime_);
  FirmwareThunks::FillDxeServices(&Dxe_);
  SealHeader(Boot_, BootServicesSignature, UefiRevision);
  SealHeader(Runtime_, RuntimeServicesSignature, UefiRevision);
  SealHeader(Dxe_, DxeServicesSignature, PiRevision);

  std::memset(&System_, 0, sizeof(System_));
  System_.FirmwareVendor = &Vendor_[0];
  System_.FirmwareRevision = 0x00010000;
  System_.RuntimeServices = &Runtime_;
  System_.BootServices = &Boot_;
  // This sets the last two fields and seals System_, so the fields above must already be in place.
  RebuildConfigurationTable();
}

// Starts afresh from the options and the extra entries, with the DXE services entry first.
void Firmware::RebuildConfigurationTable() {
  Configuration_.clear();
  if (Options_.DxeServices != DxeServicesEntry::Absent) {
    EFI_CONFIGURATION_TABLE Entry;
    Entry.VendorGuid = gEfiDxeServicesTableGuid;
    Entry.VendorTable = Options_.DxeServices == DxeServicesEntry::Present ? &Dxe_ : nullptr;
    Configuration_.push_back(Entry);
  }
  Configuration_.insert(Configuration_.end(), ExtraConfiguration_.begin(),
                        ExtraConfiguration_.end());
  // The address is taken after the last insertion, because growth can move the entries. The count
  // and address are under the CRC, hence the new seal.
  System_.NumberOfTableEntries = Configuration_.size();
  System_.ConfigurationTable = Configuration_.empty() ? nullptr : Configuration_.data();
  SealHeader(System_, SystemTableSignature, UefiRevision);
}

void Firmware::SetDxeServicesEntry(DxeServicesEntry Entry) {
  Options_.DxeServices = Entry;
  RebuildConfigurationTable();
}

// Extra entries are kept in a list of their own so that they survive a rebuild. A GUID added twice
// gives two entries, and Table stays the caller's.
void Firmware::AddConfigurationTable(const EFI_GUID &Guid, void *Table) {
  EFI_CONFIGURATION_TABLE Entry;
  Entry.VendorGuid = Guid;
  Entry.VendorTable = Table;
  ExtraConfiguration_.push_back(Entry);
  RebuildConfigurationTable();
}

// ---- Call log and faults ----

bool Firmware::BeginCall(platform::Service Id, const char *Name, std::vector<CallArg> Args,
                         size_t *Index, EFI_STATUS *FaultStatus) {
  const EFI_TPL Tpl = Events_.CurrentTpl();
  // Breaking the TPL rule is only recorded and the call goes on. With a limit of 16, a call at 16
  // passes and one at 31 is an error.
  if (Tpl > HighestTplFor(Id)) {
    RecordError(std::string(Name) + " called at TPL " + std::to_string(Tpl) + ", above its limit " +
                std::to_string(HighestTplFor(Id)));
  }
  return Log_.Begin(Id, Name, std::move(Args), Tpl, Index, FaultStatus);
}

// The firmware's errors come first and the pool's after them, so the order is not that of time.
std::vector<std::string> Firmware::Errors() const {
  std::vector<std::string> All = Errors_;
  All.insert(All.end(), Pool_.Errors().begin(), Pool_.Errors().end());
  return All;
}

// ---- GUID text ----

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) {
  return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0;
}

std::string FormatGuid(const EFI_GUID &Guid) {
  // 32 hex digits, 4 hyphens and the terminator make 37.
  char Text[37];
  FormatFirmwareGuid(Guid, Text);
  return Text;
}

const char *KnownGuidName(const EFI_GUID &Guid) {
  return FirmwareGuidName(Guid);
}

} // namespace sim
