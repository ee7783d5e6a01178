// The platform around the driver: the PCD and status code protocols, the
// three board protocols, PCI I/O, and the ready-to-boot signal. Their calls
// are logged as the simulator logs its producers' calls.
#include "qemu/harness/platform_protocols.h"

#include "driver/firmware_services.h"
#include "platform/controller_list_block.h"
#include "platform/services.h"
#include "qemu/harness/boot_sequence.h"
#include "qemu/harness/call_log.h"
#include "qemu/harness/console.h"
#include "qemu/harness/service_wrappers.h"
#include "uefi/arch_protocols.h"
#include "uefi/firmware_application.h"

namespace harness {

namespace {

// ---- PCD: GetPtr(1) is the board name; every other token reads as 0 ----

VOID EFIAPI PcdSetSku(UINTN SkuId) {
  CallScope Call = Begin(platform::Service::SetSku);
  Call.Value(SkuId);
  Call.Return(0);
}

// No fault is asked about here: these functions return a value and no status, and the value is 0
// in either case.
template <typename Result> Result PcdZero(platform::Service Service, UINTN TokenNumber) {
  CallScope Call = Begin(Service);
  Call.Value(TokenNumber);
  return static_cast<Result>(Call.Return(0));
}

UINT8 EFIAPI PcdGet8(UINTN Token) {
  return PcdZero<UINT8>(platform::Service::Get8, Token);
}
UINT16 EFIAPI PcdGet16(UINTN Token) {
  return PcdZero<UINT16>(platform::Service::Get16, Token);
}
UINT32 EFIAPI PcdGet32(UINTN Token) {
  return PcdZero<UINT32>(platform::Service::Get32, Token);
}
UINT64 EFIAPI PcdGet64(UINTN Token) {
  return PcdZero<UINT64>(platform::Service::Get64, Token);
}
BOOLEAN EFIAPI PcdGetBool(UINTN Token) {
  return PcdZero<BOOLEAN>(platform::Service::GetBool, Token);
}
UINTN EFIAPI PcdGetSize(UINTN Token) {
  return PcdZero<UINTN>(platform::Service::GetSize, Token);
}

VOID *EFIAPI PcdGetPtr(UINTN TokenNumber) {
  CallScope Call = Begin(platform::Service::GetPtr);
  Call.Value(TokenNumber);
  // A failed GetPtr gives null.
  const BOOLEAN Named = TokenNumber == PcdTokenBoardName && !Call.Injected();
  // Points straight into the scenario, with no copy made here.
  return Call.ReturnPointer(Named ? gRun.Setup.Board : nullptr);
}

// The initializers follow the field order of PCD_PROTOCOL, in which GetPtr comes before GetBool.
PCD_PROTOCOL mPcd = {PcdSetSku, PcdGet8,   PcdGet16,   PcdGet32,
                     PcdGet64,  PcdGetPtr, PcdGetBool, PcdGetSize};

// ---- Status code ----

NODISCARD EFI_STATUS EFIAPI ReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                             UINT32 Instance, const EFI_GUID *CallerId,
                                             EFI_STATUS_CODE_DATA *Data) {
  CallScope Call = Begin(platform::Service::ReportStatusCode);
  Call.Value(Type);
  Call.Value(Value);
  Call.Value(Instance);
  Call.Guid(CallerId);
  Call.Pointer(Data);
  // A call that is made to fail is logged but leaves no status code record.
  if (Call.Injected()) return Call.Return(Call.FaultStatus());
  // The driver still sees success, so a full table does not change its path. The flag makes
  // PrintReport fail later.
  if (gRun.StatusCodeCount == MaxStatusCodes) {
    gRun.Overflowed = TRUE;
    return Call.Return(EFI_SUCCESS);
  }
  // Taken before the count goes up in the next statement, so the data buffer and the record share
  // one index.
  UINT8 *Kept = gRun.StatusCodeData[gRun.StatusCodeCount];
  StatusCodeRecord &Record = gRun.StatusCodes[gRun.StatusCodeCount++];
  // Leaves HasCallerId and DataSize at zero for a call with null pointers.
  ZeroBytes(&Record, sizeof(Record));
  Record.Data = Kept;
  Record.Type = Type;
  Record.Value = Value;
  Record.Instance = Instance;
  if (CallerId != nullptr) {
    Record.HasCallerId = TRUE;
    CopyBytes(&Record.CallerId, CallerId, sizeof(EFI_GUID));
  }
  Record.DataPointer = reinterpret_cast<UINT64>(Data);
  if (Data != nullptr) {
    // EFI_STATUS_CODE_DATA: UINT16 HeaderSize, UINT16 Size, then the rest.
    UINT16 Sizes[2];
    // The two sizes are read first because they alone tell how many bytes may be copied. A header
    // of 20 bytes with 8 bytes of data gives 28.
    CopyBytes(Sizes, Data, sizeof(Sizes));
    UINTN Whole = static_cast<UINTN>(Sizes[0]) + Sizes[1];
    // Keeps the copy inside the record's buffer. The cut is flagged, so it cannot pass for
    // complete data.
    if (Whole > MaxStatusCodeData) {
      gRun.Overflowed = TRUE;
      Whole = MaxStatusCodeData;
    }
    Record.DataSize = Whole;
    CopyBytes(Kept, Data, Whole);
  }
  return Call.Return(EFI_SUCCESS);
}

EFI_STATUS_CODE_PROTOCOL mStatusCode = {ReportStatusCode};

// ---- Port disable: DisablePorts, and six functions the driver has no use for ----

template <UINTN Slot> NODISCARD EFI_STATUS EFIAPI UnexpectedPortDisable() {
  const platform::Service Id = platform::ServiceAt(platform::ServiceTable::PortDisable, Slot);
  CallScope Call = Begin(Id);
  RecordError(gRun, "unexpected service ", platform::ServiceName(Id));
  return Call.Return(Call.Injected() ? Call.FaultStatus() : EFI_UNSUPPORTED);
}

// Declared ahead because the instance holds this function and the function compares This with the
// instance.
NODISCARD EFI_STATUS EFIAPI DisablePorts(PORT_DISABLE_PROTOCOL *This, UINTN Reserved, UINT32 MaskA,
                                         UINT32 MaskB);

// The first six entries are told apart by their template argument, which must equal their position
// for the right service name to be logged.
PORT_DISABLE_PROTOCOL mPortDisable = {{reinterpret_cast<VOID *>(&UnexpectedPortDisable<0>),
                                       reinterpret_cast<VOID *>(&UnexpectedPortDisable<1>),
                                       reinterpret_cast<VOID *>(&UnexpectedPortDisable<2>),
                                       reinterpret_cast<VOID *>(&UnexpectedPortDisable<3>),
                                       reinterpret_cast<VOID *>(&UnexpectedPortDisable<4>),
                                       reinterpret_cast<VOID *>(&UnexpectedPortDisable<5>)},
                                      DisablePorts};

NODISCARD EFI_STATUS EFIAPI DisablePorts(PORT_DISABLE_PROTOCOL *This, UINTN Reserved, UINT32 MaskA,
                                         UINT32 MaskB) {
  CallScope Call = Begin(platform::Service::DisablePorts);
  Call.Pointer(This);
  Call.Value(Reserved);
  Call.Value(MaskA);
  Call.Value(MaskB);
  if (Call.Injected()) return Call.Return(Call.FaultStatus());
  // A wrong This is noted as an error, but the call is still recorded with the pointer as given
  // and succeeds.
  if (This != &mPortDisable)
    RecordError(gRun, "DisablePorts with a This that is no port-disable instance");
  if (gRun.DisablePortsCount == MaxDisablePorts) {
    gRun.Overflowed = TRUE;
  } else {
    gRun.DisablePorts[gRun.DisablePortsCount++] =
        DisablePortsRecord{reinterpret_cast<UINT64>(This), Reserved, MaskA, MaskB};
  }
  return Call.Return(EFI_SUCCESS);
}

// ---- Controller list: the block as the simulator's producer fills it ----

CONTROLLER_LIST_PROTOCOL mControllerList;

// Runs at each install of the protocol, so what was written to the block before is overwritten
// with the pattern.
VOID FillControllerList() {
  platform::FillControllerListPattern(&mControllerList);
}

// ---- AWAITED_PROTOCOL and PCI I/O: a new dummy instance each time ----

// The protocols of a whole boot and the most PCI I/O instances a scenario
// installs at once.
constexpr UINTN MaxDummies = 12 + MaxPciIoInstances;
// Only the addresses matter: nothing here reads or writes the contents.
UINT64 mDummies[MaxDummies];
UINTN mDummyCount;

VOID *NewDummy() {
  // Reusing an element would give two instances one address, and they could no longer be told
  // apart.
  if (mDummyCount == MaxDummies) Fail("too many dummy protocol instances");
  return &mDummies[mDummyCount++];
}

// Puts one protocol on a new handle through the firmware's own table and checks that it is there.
// The null handle asks the firmware to create one. A failure ends the run, since the rest of the
// boot depends on the instance.
EFI_HANDLE Install(const EFI_GUID &Protocol, VOID *Interface, const char *What) {
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status;
  {
    // The block sets the order. At the raised TPL the install only queues the notifications, the
    // signals are counted, and the end of the block restores the TPL and lets the notifications
    // run. Counting after the block would miss events that closed themselves.
    QueuedNotifications Queue;
    Status = gFirmware.Boot.InstallProtocolInterface(&Handle, &Protocol, EFI_NATIVE_INTERFACE,
                                                     Interface);
    if (!EFI_ERROR(Status)) CountInstallSignals(Protocol);
  }
  if (EFI_ERROR(Status)) FailStatus(What, Status);
  // The instance must be where the driver will look for it.
  VOID *Found = nullptr;
  Status = reinterpret_cast<EFI_HANDLE_PROTOCOL>(gFirmware.Boot.HandleProtocol)(Handle, &Protocol,
                                                                                &Found);
  if (EFI_ERROR(Status) || Found != Interface) Fail(What, ": the instance is not on its handle");
  return Handle;
}

// The PCI I/O instance there before the entry, which a reinstall replaces.
EFI_HANDLE mFirstPciIoHandle;
// Kept because a reinstall must name the old interface as well as its handle.
VOID *mFirstPciIo;
TextBuffer mPciIoPhaseName;

} // namespace

// Goes through the registrations, not the events: an event registered twice for the protocol has
// its Signals raised by 2, while Pending is simply set.
VOID CountInstallSignals(const EFI_GUID &Protocol) {
  for (UINTN Index = 0; Index < gRun.RegistrationCount; Index++) {
    RegistrationRecord &Entry = gRun.Registrations[Index];
    if (Entry.Removed || !GuidEqual(&Entry.Protocol, &Protocol)) continue;
    EventRecord &Event = gRun.Events[Entry.Event];
    if (Event.Closed) continue;
    Entry.Signals++;
    Event.Signals++;
    // An event without a notify function has nothing to run, so it does not become pending.
    Event.Pending = Event.Notify != nullptr;
  }
}

// Clears the harness's own bookkeeping and uninstalls nothing from the firmware. Dummy addresses
// are handed out from the start again.
VOID ResetPlatformProtocols() {
  mDummyCount = 0;
  mFirstPciIoHandle = nullptr;
  mFirstPciIo = nullptr;
  gRun.ControllerList = nullptr;
  ZeroBytes(gRun.Installed, sizeof(gRun.Installed));
}

VOID InstallPlatformProtocol(BootProtocol Protocol) {
  // Set before the install, because notifications run inside Install and a driver call made from
  // one may depend on the flag, as SetMemorySpaceAttributes does for the CPU architecture
  // protocol. The bound skips protocols that have no flag.
  if (platform::IndexOf(Protocol) < BootProtocolCount)
    gRun.Installed[platform::IndexOf(Protocol)] = TRUE;
  switch (Protocol) {
  case BootProtocol::Pcd:
    Install(gPcdProtocolGuid, &mPcd, "install of the PCD protocol");
    return;
  case BootProtocol::StatusCode:
    Install(gEfiStatusCodeRuntimeProtocolGuid, &mStatusCode, "install of the status code protocol");
    return;
  case BootProtocol::PortDisable:
    Install(gPortDisableProtocolGuid, &mPortDisable, "install of PORT_DISABLE_PROTOCOL");
    return;
  case BootProtocol::ControllerList:
    FillControllerList();
    // In place before the install, so that it is already set when the notifications run.
    gRun.ControllerList = &mControllerList;
    Install(gControllerListProtocolGuid, &mControllerList, "install of CONTROLLER_LIST_PROTOCOL");
    return;
  // The architectural protocols stand for the firmware's own services: only
  // their presence counts.
  case BootProtocol::VariableArch:
    Install(gEfiVariableArchProtocolGuid, NewDummy(), "install of the variable arch protocol");
    return;
  case BootProtocol::CpuArch:
    Install(gEfiCpuArchProtocolGuid, NewDummy(), "install of the CPU arch protocol");
    return;
  case BootProtocol::Awaited:
    InstallAwaited();
    return;
  }
}

VOID InstallAwaited() {
  Install(gAwaitedProtocolGuid, NewDummy(), "install of AWAITED_PROTOCOL");
}

// Must run before PlayPciIoArrival in a reinstall scenario, which needs the handle and the
// interface kept here. The other ways need no earlier instance.
VOID PreparePciIoArrival() {
  if (gRun.Setup.PciIoHow != PciIoWay::Reinstall) return;
  mFirstPciIo = NewDummy();
  mFirstPciIoHandle = Install(gEfiPciIoProtocolGuid, mFirstPciIo, "install of PCI I/O");
}

VOID PlayPciIoArrival() {
  const Scenario &Setup = gRun.Setup;
  // The plain case uses Install, with the saved table and its own signal count, and a failure
  // there ends the run. The cases below go through the system table's boot services and ignore the
  // statuses.
  if (Setup.PciIoHow == PciIoWay::Install && Setup.PciIoTpl == TPL_APPLICATION) {
    Install(gEfiPciIoProtocolGuid, NewDummy(), "install of PCI I/O");
    return;
  }
  // Their statuses are the record's: a failed one is the scenario's fault.
  EFI_BOOT_SERVICES *Boot = gFirmware.System->BootServices;
  const BOOLEAN Raise = Setup.PciIoTpl != TPL_APPLICATION;
  // Raised through the same table as the install. Old matters only if the TPL was raised.
  const EFI_TPL Old = Raise ? Boot->RaiseTPL(Setup.PciIoTpl) : TPL_APPLICATION;
  switch (Setup.PciIoHow) {
  case PciIoWay::Install: {
    EFI_HANDLE Handle = nullptr;
    (VOID) Boot->InstallProtocolInterface(&Handle, &gEfiPciIoProtocolGuid, EFI_NATIVE_INTERFACE,
                                          NewDummy());
    break;
  }
  // Replaces the instance from PreparePciIoArrival on the same handle, so no new handle appears.
  case PciIoWay::Reinstall:
    (VOID) reinterpret_cast<EFI_REINSTALL_PROTOCOL_INTERFACE>(Boot->ReinstallProtocolInterface)(
        mFirstPciIoHandle, &gEfiPciIoProtocolGuid, mFirstPciIo, NewDummy());
    break;
  case PciIoWay::InstallMultiple:
    // The handle starts as null in each round, so a count of 3 asks for three handles with one
    // instance each. The null after the pair ends the argument list.
    for (UINTN Index = 0; Index < Setup.PciIoCount; Index++) {
      EFI_HANDLE Handle = nullptr;
      (VOID) reinterpret_cast<EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES>(
          Boot->InstallMultipleProtocolInterfaces)(&Handle, &gEfiPciIoProtocolGuid, NewDummy(),
                                                   nullptr);
    }
    break;
  }
  // Notifications held back by the raised TPL can run from here on, after the whole series of
  // installs.
  if (Raise) Boot->RestoreTPL(Old);
}

// The text lives in a shared buffer and is overwritten by the next call.
const char *PciIoArrivalName() {
  platform::PciIoPhaseName(gRun.Setup, &mPciIoPhaseName);
  return mPciIoPhaseName.Text;
}

// Does nothing, but an event of type EVT_NOTIFY_SIGNAL must have a notify function.
static VOID EFIAPI HarnessReadyToBoot(EFI_EVENT, VOID *) {}

// Creates a member of the ready-to-boot group, signals it and closes it. Signalling one member of
// an event group signals the whole group, and that is how the driver's events are reached.
VOID SignalReadyToBoot() {
  EFI_EVENT Event = nullptr;
  EFI_STATUS Status =
      gFirmware.Boot.CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, HarnessReadyToBoot, nullptr,
                                   &gEfiEventReadyToBootGuid, &Event);
  if (EFI_ERROR(Status)) FailStatus("ready-to-boot event", Status);
  // Counted before the signal, while the events are still open: a notify function may close its
  // own event and would then be missed.
  for (UINTN Index = 0; Index < gRun.EventCount; Index++) {
    EventRecord &Member = gRun.Events[Index];
    if (!Member.Closed && Member.HasGroup && GuidEqual(&Member.Group, &gEfiEventReadyToBootGuid)) {
      Member.Signals++;
      Member.Pending = Member.Notify != nullptr;
    }
  }
  {
    // The signal is given at TPL_NOTIFY, so the group's notifications wait until the block ends
    // and the TPL is restored.
    QueuedNotifications Queue;
    Status = gFirmware.Boot.SignalEvent(Event);
  }
  if (EFI_ERROR(Status)) FailStatus("ready-to-boot signal", Status);
  // Closed after the notifications have had their turn, so no member of the harness stays in the
  // group.
  Status = gFirmware.Boot.CloseEvent(Event);
  if (EFI_ERROR(Status)) FailStatus("ready-to-boot close", Status);
}

} // namespace harness
