// The recording wrappers in the boot and runtime services tables that the
// driver sees. Each logs the call as the simulator logs it (same service
// names, arguments, outputs), then forwards to the firmware's own entry. The
// entries the simulator does not serve answer as its "unexpected service"
// does: logged, an error, EFI_UNSUPPORTED.
#include "qemu/harness/service_wrappers.h"

#include "platform/report_writer.h"
#include "platform/services.h"
#include "qemu/harness/boot_sequence.h"
#include "qemu/harness/call_log.h"
#include "qemu/harness/platform_protocols.h"
#include "uefi/firmware_application.h"

namespace harness {

FirmwareOriginals gFirmware;

EFI_TPL CurrentTpl() {
  EFI_TPL Old = gFirmware.Boot.RaiseTPL(TPL_HIGH_LEVEL);
  gFirmware.Boot.RestoreTPL(Old);
  return Old;
}

CallScope Begin(platform::Service Service) {
  return CallScope(gRun, CurrentTpl, Service);
}

namespace {

EventRecord *FindEvent(EFI_EVENT Handle) {
  // The newest record first: the firmware may hand out a closed event's
  // handle again.
  for (UINTN Index = gRun.EventCount; Index > 0; Index--) {
    EventRecord &Event = gRun.Events[Index - 1];
    if (Event.Handle == Handle && !Event.Closed) return &Event;
  }
  return nullptr;
}

// Every notify function of the driver runs through here, so each run is
// seen with the TPL it runs at.
VOID EFIAPI NotifyTrampoline(EFI_EVENT Event, VOID *Context) {
  EventRecord *Record = static_cast<EventRecord *>(Context);
  Record->Notifies++;
  Record->Pending = FALSE;
  if (gRun.DispatchCount < MaxDispatches) {
    gRun.Dispatches[gRun.DispatchCount++] =
        DispatchRecord{static_cast<UINTN>(Record - gRun.Events), CurrentTpl(), gRun.CurrentPhase};
  } else {
    gRun.Overflowed = TRUE;
  }
  Record->Notify(Event, Record->Context);
}

NODISCARD EFI_STATUS CreateRecordedEvent(platform::Service Service, UINT32 Type, EFI_TPL NotifyTpl,
                                         EFI_EVENT_NOTIFY NotifyFunction, const VOID *NotifyContext,
                                         const EFI_GUID *EventGroup, EFI_EVENT *Event,
                                         CallScope &Call) {
  if (Call.Injected()) return Call.Return(Call.FaultStatus());
  if (gRun.EventCount == MaxEvents) {
    gRun.Overflowed = TRUE;
    return Call.Return(EFI_OUT_OF_RESOURCES);
  }
  EventRecord &Record = gRun.Events[gRun.EventCount];
  ZeroBytes(&Record, sizeof(Record));
  Record.CreatedBy = Service;
  Record.Type = Type;
  Record.Tpl = NotifyTpl;
  Record.Notify = NotifyFunction;
  Record.Context = const_cast<VOID *>(NotifyContext);
  Record.CreatedDuring = gRun.CurrentPhase;
  if (EventGroup != nullptr) {
    Record.HasGroup = TRUE;
    CopyBytes(&Record.Group, EventGroup, sizeof(EFI_GUID));
  }
  EFI_EVENT_NOTIFY Notify = NotifyFunction != nullptr ? NotifyTrampoline : nullptr;
  VOID *Context = NotifyFunction != nullptr ? &Record : Record.Context;
  EFI_STATUS Status =
      EventGroup != nullptr
          ? gFirmware.Boot.CreateEventEx(Type, NotifyTpl, Notify, Context, EventGroup, Event)
          : gFirmware.Boot.CreateEvent(Type, NotifyTpl, Notify, Context, Event);
  if (EFI_ERROR(Status)) return Call.Return(Status);
  Record.Handle = *Event;
  gRun.EventCount++;
  Call.OutputPointer(*Event);
  return Call.Return(Status);
}

EFI_TPL EFIAPI WrapRaiseTPL(EFI_TPL NewTpl) {
  CallScope Call = Begin(platform::Service::RaiseTPL);
  Call.Value(NewTpl);
  if (Call.Injected()) return Call.Return(CurrentTpl()); // the TPL stays
  return Call.Return(gFirmware.Boot.RaiseTPL(NewTpl));
}

VOID EFIAPI WrapRestoreTPL(EFI_TPL OldTpl) {
  CallScope Call = Begin(platform::Service::RestoreTPL);
  Call.Value(OldTpl);
  if (!Call.Injected()) gFirmware.Boot.RestoreTPL(OldTpl);
  Call.Return(0);
}

// The simulator's pool types: UEFI's, and the OEM and OS ranges.
BOOLEAN ValidPoolType(UINT32 Type) {
  return Type <= 14 || Type >= 0x70000000u;
}

NODISCARD EFI_STATUS EFIAPI WrapAllocatePool(UINT32 PoolType, UINTN Size, VOID **Buffer) {
  CallScope Call = Begin(platform::Service::AllocatePool);
  Call.Value(PoolType);
  Call.Value(Size);
  Call.Pointer(Buffer);
  if (Call.Injected()) return Call.Return(Call.FaultStatus());
  if (Buffer == nullptr || !ValidPoolType(PoolType)) {
    RecordError(gRun, "AllocatePool with a bad pool type or a null buffer pointer");
    return Call.Return(EFI_INVALID_PARAMETER);
  }
  if (++gRun.PoolRequests == gRun.Setup.FailAllocation) {
    // The scenario's failing allocation counts every allocation the pool
    // would take, as the simulator's pool counts them.
    return Call.Return(EFI_OUT_OF_RESOURCES);
  }
  // U-Boot answers a request of 0 bytes with EFI_SUCCESS and no block; a PI
  // core, as the simulator plays it, gives a block of its own. The harness
  // asks U-Boot for one byte then, so U-Boot's own answer is not exercised.
  EFI_STATUS Status = gFirmware.Boot.AllocatePool(PoolType, Size != 0 ? Size : 1, Buffer);
  if (EFI_ERROR(Status)) return Call.Return(Status);
  Call.OutputPointer(*Buffer);
  if (gRun.PoolCount < MaxPoolBlocks) {
    gRun.Pool[gRun.PoolCount] = PoolRecord{reinterpret_cast<UINT64>(*Buffer),
                                           Size,
                                           PoolType,
                                           gRun.PoolRequests,
                                           gRun.CurrentPhase,
                                           TRUE};
    gRun.PoolCount++;
  } else {
    gRun.Overflowed = TRUE;
  }
  return Call.Return(Status);
}

BOOLEAN FreedBefore(UINT64 Address) {
  for (UINTN Index = 0; Index < gRun.PoolCount; Index++) {
    if (gRun.Pool[Index].Address == Address && !gRun.Pool[Index].Live) return TRUE;
  }
  return FALSE;
}

// A block the driver does not hold is refused as the simulator's pool
// refuses it, and never reaches the firmware's pool.
NODISCARD EFI_STATUS EFIAPI WrapFreePool(VOID *Buffer) {
  CallScope Call = Begin(platform::Service::FreePool);
  Call.Pointer(Buffer);
  if (Call.Injected()) return Call.Return(Call.FaultStatus());
  const UINT64 Address = reinterpret_cast<UINT64>(Buffer);
  PoolRecord *Block = const_cast<PoolRecord *>(platform::LiveBlock(RecordOf(gRun), Address));
  if (Block == nullptr) {
    TextBuffer Pointer;
    Pointer.Clear();
    Pointer.AppendHex(Address);
    RecordError(gRun, FreedBefore(Address) ? "double free of " : "free of unknown pointer ",
                Pointer.Text);
    return Call.Return(EFI_INVALID_PARAMETER);
  }
  EFI_STATUS Status = gFirmware.Boot.FreePool(Buffer);
  if (!EFI_ERROR(Status)) Block->Live = FALSE;
  return Call.Return(Status);
}

NODISCARD EFI_STATUS EFIAPI WrapCreateEvent(UINT32 Type, EFI_TPL NotifyTpl,
                                            EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                                            EFI_EVENT *Event) {
  CallScope Call = Begin(platform::Service::CreateEvent);
  Call.Value(Type);
  Call.Value(NotifyTpl);
  Call.Pointer(reinterpret_cast<const VOID *>(NotifyFunction));
  Call.Pointer(NotifyContext);
  Call.Pointer(Event);
  return CreateRecordedEvent(platform::Service::CreateEvent, Type, NotifyTpl, NotifyFunction,
                             NotifyContext, nullptr, Event, Call);
}

NODISCARD EFI_STATUS EFIAPI WrapCreateEventEx(UINT32 Type, EFI_TPL NotifyTpl,
                                              EFI_EVENT_NOTIFY NotifyFunction,
                                              const VOID *NotifyContext, const EFI_GUID *EventGroup,
                                              EFI_EVENT *Event) {
  CallScope Call = Begin(platform::Service::CreateEventEx);
  Call.Value(Type);
  Call.Value(NotifyTpl);
  Call.Pointer(reinterpret_cast<const VOID *>(NotifyFunction));
  Call.Pointer(NotifyContext);
  Call.Guid(EventGroup);
  Call.Pointer(Event);
  return CreateRecordedEvent(platform::Service::CreateEventEx, Type, NotifyTpl, NotifyFunction,
                             NotifyContext, EventGroup, Event, Call);
}

// What the firmware does on a signal, in the record: a group event signals
// every open member of its group.
VOID CountSignal(EventRecord &Event) {
  if (!Event.HasGroup) {
    Event.Signals++;
    Event.Pending = Event.Notify != nullptr;
    return;
  }
  for (UINTN Index = 0; Index < gRun.EventCount; Index++) {
    EventRecord &Other = gRun.Events[Index];
    if (!Other.Closed && Other.HasGroup && GuidEqual(&Other.Group, &Event.Group)) {
      Other.Signals++;
      Other.Pending = Other.Notify != nullptr;
    }
  }
}

NODISCARD EFI_STATUS EFIAPI WrapSignalEvent(EFI_EVENT Event) {
  CallScope Call = Begin(platform::Service::SignalEvent);
  Call.Pointer(Event);
  if (Call.Injected()) return Call.Return(Call.FaultStatus());
  EventRecord *Record = FindEvent(Event);
  if (Record != nullptr) CountSignal(*Record);
  return Call.Return(gFirmware.Boot.SignalEvent(Event));
}

NODISCARD EFI_STATUS EFIAPI WrapCloseEvent(EFI_EVENT Event) {
  CallScope Call = Begin(platform::Service::CloseEvent);
  Call.Pointer(Event);
  if (Call.Injected()) return Call.Return(Call.FaultStatus());
  EventRecord *Record = FindEvent(Event);
  EFI_STATUS Status = gFirmware.Boot.CloseEvent(Event);
  if (EFI_ERROR(Status) || Record == nullptr) return Call.Return(Status);
  Record->Closed = TRUE;
  Record->Pending = FALSE;
  Record->ClosedDuring = gRun.CurrentPhase;
  const UINTN Index = static_cast<UINTN>(Record - gRun.Events);
  for (UINTN R = 0; R < gRun.RegistrationCount; R++) {
    if (gRun.Registrations[R].Event == Index) gRun.Registrations[R].Removed = TRUE;
  }
  return Call.Return(Status);
}

// The installs run with the notifications queued, so that the record counts
// the signals before any notify function can close its event.
NODISCARD EFI_STATUS EFIAPI WrapInstallProtocolInterface(EFI_HANDLE *Handle,
                                                         const EFI_GUID *Protocol,
                                                         UINT32 InterfaceType, VOID *Interface) {
  CallScope Call = Begin(platform::Service::InstallProtocolInterface);
  Call.Pointer(Handle);
  Call.Guid(Protocol);
  Call.Value(InterfaceType);
  Call.Pointer(Interface);
  if (Call.Injected()) return Call.Return(Call.FaultStatus());
  EFI_STATUS Status;
  {
    QueuedNotifications Queue;
    Status = gFirmware.Boot.InstallProtocolInterface(Handle, Protocol, InterfaceType, Interface);
    if (!EFI_ERROR(Status)) CountInstallSignals(*Protocol);
  }
  if (!EFI_ERROR(Status)) Call.OutputPointer(*Handle);
  return Call.Return(Status);
}

// U-Boot serves a reinstall partly through the boot services table
// (OpenProtocol and others): those calls are the firmware's own, so they
// meet the table as the firmware gave it.
struct FirmwareTables {
  FirmwareTables() { UnwrapServiceTables(); }
  ~FirmwareTables() { WrapServiceTables(); }
  FirmwareTables(const FirmwareTables &) = delete;
  FirmwareTables &operator=(const FirmwareTables &) = delete;
};

NODISCARD EFI_STATUS EFIAPI WrapReinstallProtocolInterface(EFI_HANDLE Handle,
                                                           const EFI_GUID *Protocol,
                                                           VOID *OldInterface, VOID *NewInterface) {
  CallScope Call = Begin(platform::Service::ReinstallProtocolInterface);
  Call.Pointer(Handle);
  Call.Guid(Protocol);
  Call.Pointer(OldInterface);
  Call.Pointer(NewInterface);
  if (Call.Injected()) return Call.Return(Call.FaultStatus());
  EFI_STATUS Status;
  {
    QueuedNotifications Queue;
    {
      FirmwareTables Own;
      Status = reinterpret_cast<EFI_REINSTALL_PROTOCOL_INTERFACE>(
          gFirmware.Boot.ReinstallProtocolInterface)(Handle, Protocol, OldInterface, NewInterface);
    }
    if (!EFI_ERROR(Status)) CountInstallSignals(*Protocol);
  }
  return Call.Return(Status);
}

// The most pairs the wrapper logs and hands on. The firmware's entry is
// variadic: under the Microsoft convention a call with fixed pointer
// arguments passes them where a variadic callee reads them, and the caller
// owns the stack, so the pairs after the null are never read.
constexpr UINTN ForwardedPairs = (MaxArgs - 1) / 2;
static_assert(ForwardedPairs == 3, "the forward below passes three pairs");
typedef EFI_STATUS(EFIAPI *INSTALL_MULTIPLE_FORWARD)(EFI_HANDLE *, const EFI_GUID *, VOID *,
                                                     const EFI_GUID *, VOID *, const EFI_GUID *,
                                                     VOID *, const EFI_GUID *);

struct ProtocolPair {
  const EFI_GUID *Protocol;
  VOID *Interface;
};

// A pair left null ends the list where the caller's ended.
NODISCARD EFI_STATUS ForwardInstallMultiple(EFI_HANDLE *Handle, const ProtocolPair (&Pairs)[3]) {
  return reinterpret_cast<INSTALL_MULTIPLE_FORWARD>(
      gFirmware.Boot.InstallMultipleProtocolInterfaces)(
      Handle, Pairs[0].Protocol, Pairs[0].Interface, Pairs[1].Protocol, Pairs[1].Interface,
      Pairs[2].Protocol, Pairs[2].Interface, nullptr);
}

// A variadic EFIAPI definition takes the Microsoft va_list on every target.
NODISCARD EFI_STATUS EFIAPI WrapInstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...) {
  CallScope Call = Begin(platform::Service::InstallMultipleProtocolInterfaces);
  Call.Pointer(Handle);
  ProtocolPair Pairs[ForwardedPairs] = {};
  UINTN Count = 0;
  BOOLEAN TooMany = FALSE;
  __builtin_ms_va_list Args;
  __builtin_ms_va_start(Args, Handle);
  for (;;) {
    const EFI_GUID *Protocol = __builtin_va_arg(Args, const EFI_GUID *);
    if (Protocol == nullptr) break;
    if (Count == ForwardedPairs) {
      TooMany = TRUE;
      break;
    }
    Pairs[Count] = ProtocolPair{Protocol, __builtin_va_arg(Args, VOID *)};
    Call.Guid(Pairs[Count].Protocol);
    Call.Pointer(Pairs[Count].Interface);
    Count++;
  }
  __builtin_ms_va_end(Args);
  if (TooMany) {
    RecordError(gRun,
                "InstallMultipleProtocolInterfaces with more pairs than the harness forwards");
    return Call.Return(EFI_UNSUPPORTED);
  }
  if (Call.Injected()) return Call.Return(Call.FaultStatus());
  EFI_STATUS Status;
  {
    QueuedNotifications Queue;
    {
      FirmwareTables Own;
      Status = ForwardInstallMultiple(Handle, Pairs);
    }
    // A list that fails installs none of its pairs.
    for (UINTN Index = 0; Index < Count && !EFI_ERROR(Status); Index++)
      CountInstallSignals(*Pairs[Index].Protocol);
  }
  if (!EFI_ERROR(Status)) Call.OutputPointer(*Handle);
  return Call.Return(Status);
}

NODISCARD EFI_STATUS EFIAPI WrapUninstallProtocolInterface(EFI_HANDLE Handle,
                                                           const EFI_GUID *Protocol,
                                                           VOID *Interface) {
  CallScope Call = Begin(platform::Service::UninstallProtocolInterface);
  Call.Pointer(Handle);
  Call.Guid(Protocol);
  Call.Pointer(Interface);
  if (Call.Injected()) return Call.Return(Call.FaultStatus());
  return Call.Return(gFirmware.Boot.UninstallProtocolInterface(Handle, Protocol, Interface));
}

NODISCARD EFI_STATUS EFIAPI WrapRegisterProtocolNotify(const EFI_GUID *Protocol, EFI_EVENT Event,
                                                       VOID **Registration) {
  CallScope Call = Begin(platform::Service::RegisterProtocolNotify);
  Call.Guid(Protocol);
  Call.Pointer(Event);
  Call.Pointer(Registration);
  if (Call.Injected()) return Call.Return(Call.FaultStatus());
  EFI_STATUS Status = gFirmware.Boot.RegisterProtocolNotify(Protocol, Event, Registration);
  if (EFI_ERROR(Status)) return Call.Return(Status);
  Call.OutputPointer(*Registration);
  EventRecord *Record = FindEvent(Event);
  if (gRun.RegistrationCount == MaxRegistrations) {
    gRun.Overflowed = TRUE;
  } else if (Record != nullptr && Protocol != nullptr) {
    RegistrationRecord &Entry = gRun.Registrations[gRun.RegistrationCount++];
    ZeroBytes(&Entry, sizeof(Entry));
    Entry.Key = *Registration;
    CopyBytes(&Entry.Protocol, Protocol, sizeof(EFI_GUID));
    Entry.Event = static_cast<UINTN>(Record - gRun.Events);
    Entry.RegisteredDuring = gRun.CurrentPhase;
  }
  return Call.Return(Status);
}

NODISCARD EFI_STATUS EFIAPI WrapLocateProtocol(const EFI_GUID *Protocol, VOID *Registration,
                                               VOID **Interface) {
  CallScope Call = Begin(platform::Service::LocateProtocol);
  Call.Guid(Protocol);
  Call.Pointer(Registration);
  Call.Pointer(Interface);
  if (Call.Injected()) {
    if (Interface != nullptr) *Interface = nullptr;
    return Call.Return(Call.FaultStatus());
  }
  EFI_STATUS Status = gFirmware.Boot.LocateProtocol(Protocol, Registration, Interface);
  if (!EFI_ERROR(Status)) Call.OutputPointer(*Interface);
  return Call.Return(Status);
}

NODISCARD EFI_STATUS EFIAPI WrapGetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                            UINT32 *Attributes, UINTN *DataSize, VOID *Data) {
  CallScope Call = Begin(platform::Service::GetVariable);
  Call.Text(VariableName);
  Call.Guid(VendorGuid);
  Call.Pointer(Attributes);
  Call.Value(DataSize != nullptr ? *DataSize : 0);
  Call.Pointer(Data);
  if (Call.Injected()) return Call.Return(Call.FaultStatus());
  // Until the variable driver is there, as the simulator plays it, the
  // services are the core's placeholders.
  if (!gRun.Installed[platform::IndexOf(BootProtocol::VariableArch)])
    return Call.Return(EFI_NOT_AVAILABLE_YET);
  EFI_STATUS Status =
      gFirmware.Runtime.GetVariable(VariableName, VendorGuid, Attributes, DataSize, Data);
  if (DataSize != nullptr) Call.Output(*DataSize);
  return Call.Return(Status);
}

NODISCARD EFI_STATUS EFIAPI WrapSetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                            UINT32 Attributes, UINTN DataSize, const VOID *Data) {
  CallScope Call = Begin(platform::Service::SetVariable);
  Call.Text(VariableName);
  Call.Guid(VendorGuid);
  Call.Value(Attributes);
  Call.Value(DataSize);
  Call.Pointer(Data);
  if (Call.Injected()) return Call.Return(Call.FaultStatus());
  if (!gRun.Installed[platform::IndexOf(BootProtocol::VariableArch)])
    return Call.Return(EFI_NOT_AVAILABLE_YET);
  return Call.Return(
      gFirmware.Runtime.SetVariable(VariableName, VendorGuid, Attributes, DataSize, Data));
}

NODISCARD EFI_STATUS Unexpected(platform::Service Id) {
  CallScope Call = Begin(Id);
  RecordError(gRun, "unexpected service ", platform::ServiceName(Id));
  return Call.Return(Call.Injected() ? Call.FaultStatus() : EFI_UNSUPPORTED);
}

// The unexpected entries take no parameters: under the Microsoft convention
// the caller owns the stack, so whatever it passes is simply ignored.
template <UINTN Slot> NODISCARD EFI_STATUS EFIAPI UnexpectedBoot() {
  return Unexpected(platform::ServiceAt(platform::ServiceTable::Boot, Slot));
}
template <UINTN Slot> NODISCARD EFI_STATUS EFIAPI UnexpectedRuntime() {
  return Unexpected(platform::ServiceAt(platform::ServiceTable::Runtime, Slot));
}

typedef EFI_STATUS(EFIAPI *UNEXPECTED_ENTRY)();

template <UINTN N, UINTN... Slots> struct BootThunks : BootThunks<N - 1, N - 1, Slots...> {};
template <UINTN... Slots> struct BootThunks<0, Slots...> {
  static constexpr UNEXPECTED_ENTRY Entries[] = {&UnexpectedBoot<Slots>...};
};
template <UINTN N, UINTN... Slots> struct RuntimeThunks : RuntimeThunks<N - 1, N - 1, Slots...> {};
template <UINTN... Slots> struct RuntimeThunks<0, Slots...> {
  static constexpr UNEXPECTED_ENTRY Entries[] = {&UnexpectedRuntime<Slots>...};
};

VOID FillUnexpected(VOID *Table, const UNEXPECTED_ENTRY *Thunks, UINTN Count) {
  UINT8 *Slots = static_cast<UINT8 *>(Table) + sizeof(EFI_TABLE_HEADER);
  for (UINTN Slot = 0; Slot < Count; Slot++)
    CopyBytes(Slots + Slot * sizeof(VOID *), &Thunks[Slot], sizeof(VOID *));
}

} // namespace

VOID SaveOriginals(EFI_HANDLE Self, EFI_SYSTEM_TABLE *System) {
  gFirmware.System = System;
  gFirmware.Self = Self;
  CopyBytes(&gFirmware.Boot, System->BootServices, sizeof(EFI_BOOT_SERVICES));
  CopyBytes(&gFirmware.Runtime, System->RuntimeServices, sizeof(EFI_RUNTIME_SERVICES));
}

VOID SealTable(EFI_TABLE_HEADER *Header) {
  UINT32 Crc = 0;
  Header->CRC32 = 0;
  reinterpret_cast<EFI_CALCULATE_CRC32>(gFirmware.Boot.CalculateCrc32)(Header, Header->HeaderSize,
                                                                       &Crc);
  Header->CRC32 = Crc;
}

VOID WrapServiceTables() {
  EFI_BOOT_SERVICES *Boot = gFirmware.System->BootServices;
  EFI_RUNTIME_SERVICES *Runtime = gFirmware.System->RuntimeServices;
  FillUnexpected(Boot, BootThunks<platform::BootServiceCount>::Entries, platform::BootServiceCount);
#define HARNESS_WRAP(Field) platform::SetEntry(Boot->Field, Wrap##Field);
  PLATFORM_SERVED_BOOT_SERVICES(HARNESS_WRAP)
#undef HARNESS_WRAP
  // The firmware's StartImage ends an image that returns from its entry by
  // calling Exit through the table: that call is the firmware's own.
  Boot->Exit = gFirmware.Boot.Exit;
  SealTable(&Boot->Hdr);
  FillUnexpected(Runtime, RuntimeThunks<platform::RuntimeServiceCount>::Entries,
                 platform::RuntimeServiceCount);
#define HARNESS_WRAP(Field) platform::SetEntry(Runtime->Field, Wrap##Field);
  PLATFORM_SERVED_RUNTIME_SERVICES(HARNESS_WRAP)
#undef HARNESS_WRAP
  SealTable(&Runtime->Hdr);
}

VOID UnwrapServiceTables() {
  if (gFirmware.System == nullptr) return;
  CopyBytes(gFirmware.System->BootServices, &gFirmware.Boot, sizeof(EFI_BOOT_SERVICES));
  CopyBytes(gFirmware.System->RuntimeServices, &gFirmware.Runtime, sizeof(EFI_RUNTIME_SERVICES));
}

} // namespace harness
