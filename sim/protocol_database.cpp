// The protocol database: handles, protocol instances and install notifications.
#include "sim/firmware.h"
#include "sim/firmware_thunks.h"

namespace sim {

// The image handle is the first one made, so it leads Handles() and exists before any protocol is
// installed.
ProtocolDatabase::ProtocolDatabase(Firmware &Owner) : Owner_(Owner) {
  ImageHandle_ = NewHandle("BoardPolicyDxe image", true);
}

// A handle's value is the address of its own HandleObject. The object sits behind a unique_ptr, so
// that address holds while the vector grows, and it is kept until the database goes, so a dead
// handle's value is not given to a new handle.
EFI_HANDLE ProtocolDatabase::NewHandle(const std::string &Name, bool IsImage) {
  auto Object = std::make_unique<HandleObject>();
  Object->Record.Handle = Object.get();
  Object->Record.Name = Name;
  Object->Record.IsImage = IsImage;
  HandleIndex_[Object.get()] = Object.get();
  HandleObjects_.push_back(std::move(Object));
  return HandleObjects_.back()->Record.Handle;
}

EFI_HANDLE ProtocolDatabase::NewImageHandle(const std::string &Name) {
  return NewHandle(Name, true);
}

// The handle is only compared as a map key and never dereferenced, so a garbage value just yields
// null. Dead handles are found too; callers that need a usable one must also test Record.Live.
ProtocolDatabase::HandleObject *ProtocolDatabase::FindHandle(EFI_HANDLE Handle) {
  auto Found = HandleIndex_.find(Handle);
  return Found == HandleIndex_.end() ? nullptr : Found->second;
}

const ProtocolDatabase::HandleObject *ProtocolDatabase::FindHandle(EFI_HANDLE Handle) const {
  auto Found = HandleIndex_.find(Handle);
  return Found == HandleIndex_.end() ? nullptr : Found->second;
}

std::string ProtocolDatabase::HandleName(EFI_HANDLE Handle) const {
  const HandleObject *Object = FindHandle(Handle);
  return Object == nullptr ? std::string() : Object->Record.Name;
}

// Returns copies in creation order, dead handles included.
std::vector<HandleRecord> ProtocolDatabase::Handles() const {
  std::vector<HandleRecord> Records;
  for (auto &Object : HandleObjects_)
    Records.push_back(Object->Record);
  return Records;
}

// ---- Protocols ----

ProtocolRecord *ProtocolDatabase::FindInstance(EFI_HANDLE Handle, const EFI_GUID &Protocol) {
  // InstallCore refuses a second instance of a protocol on the same handle, so at most one
  // installed record can match. Uninstalled records stay in the list and have to be skipped.
  for (auto &Record : ProtocolObjects_) {
    if (Record->Installed && Record->Handle == Handle && SameGuid(Record->Protocol, Protocol)) {
      return Record.get();
    }
  }
  return nullptr;
}

// Adds one instance, making a handle when *Handle is null, then signals whoever registered for the
// protocol. All checks come before the first change, so a refused call leaves the database and
// *Handle as they were. A null Interface is accepted.
EFI_STATUS ProtocolDatabase::InstallCore(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                         uint32_t InterfaceType, void *Interface) {
  if (Handle == nullptr || Protocol == nullptr) return EFI_INVALID_PARAMETER;
  if (InterfaceType != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
  // A caller's handle must be known and live. A new one is named by its place in the list: with
  // only the image handle present it becomes "handle 2".
  if (*Handle != nullptr) {
    HandleObject *Object = FindHandle(*Handle);
    if (Object == nullptr || !Object->Record.Live) return EFI_INVALID_PARAMETER;
    if (FindInstance(*Handle, *Protocol) != nullptr) return EFI_INVALID_PARAMETER;
  } else {
    *Handle = NewHandle("handle " + std::to_string(HandleObjects_.size() + 1), false);
  }
  auto Record = std::make_unique<ProtocolRecord>();
  Record->Handle = *Handle;
  Record->Protocol = *Protocol;
  Record->Interface = Interface;
  // Serials only grow and records are appended, so list order and serial order agree. LocateCore
  // depends on both.
  Record->Serial = ++InstallSerial_;
  ProtocolObjects_.push_back(std::move(Record));
  // The record is already in the list here, so a notification that runs during the dispatch can
  // locate the new instance. InstallMultipleCore raises the TPL around its calls to hold such
  // notifications back until all its pairs are in.
  SignalRegistrations(*Protocol);
  Owner_.Events().DispatchAbove(Owner_.Events().Tpl_);
  return EFI_SUCCESS;
}

// Marks the registrations instead of erasing them, which keeps the pointers given out by
// Registrations() valid and their signal counts readable.
void ProtocolDatabase::RemoveRegistrationsOf(EFI_EVENT Event) {
  for (auto &Registration : RegistrationObjects_) {
    if (Registration->Event == Event) Registration->Removed = true;
  }
}

void ProtocolDatabase::SignalRegistrations(const EFI_GUID &Protocol) {
  // Every registration alive now was made before the instance just installed.
  for (auto &Registration : RegistrationObjects_) {
    if (Registration->Removed || !SameGuid(Registration->Protocol, Protocol)) continue;
    // The event is looked up afresh for each signal, and one that is no longer open is passed over
    // without being counted.
    EventState *Event = Owner_.Events().OpenEvent(Registration->Event);
    if (Event == nullptr) continue;
    Registration->Signals++;
    Owner_.Events().SignalWithGroup(*Event);
  }
}

// Takes out the instance only if the caller names the interface it was installed with; a different
// pointer gives EFI_NOT_FOUND and changes nothing. The record is flagged, not deleted, so pointers
// from Installed() stay valid.
EFI_STATUS ProtocolDatabase::UninstallCore(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                           void *Interface) {
  if (Handle == nullptr || Protocol == nullptr) return EFI_INVALID_PARAMETER;
  HandleObject *Object = FindHandle(Handle);
  if (Object == nullptr || !Object->Record.Live) return EFI_INVALID_PARAMETER;
  ProtocolRecord *Record = FindInstance(Handle, *Protocol);
  if (Record == nullptr || Record->Interface != Interface) return EFI_NOT_FOUND;
  Record->Installed = false;
  // An image handle outlives its protocols; any other handle stays live only while the loop below
  // finds an instance on it.
  if (Object->Record.IsImage) return EFI_SUCCESS;
  for (auto &Other : ProtocolObjects_) {
    if (Other->Installed && Other->Handle == Handle) return EFI_SUCCESS;
  }
  Object->Record.Live = false; // the last protocol took the handle with it
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::RegisterNotifyCore(const EFI_GUID *Protocol, EFI_EVENT Event,
                                                void **Registration) {
  if (Protocol == nullptr || Registration == nullptr) return EFI_INVALID_PARAMETER;
  if (Owner_.Events().OpenEvent(Event) == nullptr) {
    Owner_.RecordError("RegisterProtocolNotify with an unknown or closed event");
    return EFI_INVALID_PARAMETER;
  }
  auto Record = std::make_unique<NotifyRegistration>();
  // The key is the record's own heap address, so it is unique and stays the same as the vector
  // grows. LocateCore looks it up in RegistrationIndex_ and does not dereference an unknown key.
  Record->Key = Record.get();
  Record->Serial = RegistrationObjects_.size() + 1;
  Record->Protocol = *Protocol;
  Record->Event = Event;
  Record->Position = InstallSerial_; // what is installed now is never handed out
  RegistrationIndex_[Record.get()] = Record.get();
  *Registration = Record->Key;
  RegistrationObjects_.push_back(std::move(Record));
  return EFI_SUCCESS;
}

// Without a registration this returns the oldest installed instance, the same one on every call.
// With one it walks forward, one instance per call. A registration made at install serial 5 starts
// at Position 5; if the protocol is then installed as 6 and 7, three calls give 6, 7 and
// EFI_NOT_FOUND.
EFI_STATUS ProtocolDatabase::LocateCore(const EFI_GUID *Protocol, void *Registration,
                                        void **Interface) {
  // The output is cleared before the search, so every EFI_NOT_FOUND below leaves it null.
  if (Interface == nullptr || Protocol == nullptr) return EFI_INVALID_PARAMETER;
  *Interface = nullptr;
  uint64_t After = 0;
  NotifyRegistration *Key = nullptr;
  if (Registration != nullptr) {
    auto Found = RegistrationIndex_.find(Registration);
    if (Found == RegistrationIndex_.end()) return EFI_NOT_FOUND;
    Key = Found->second;
    // A key serves only the protocol it was registered for; asking for another one does not move
    // its Position.
    if (!SameGuid(Key->Protocol, *Protocol)) return EFI_NOT_FOUND;
    After = Key->Position;
  }
  // Instances are kept in install order, so the first match is the oldest.
  for (auto &Record : ProtocolObjects_) {
    if (!Record->Installed || Record->Serial <= After) continue;
    if (!SameGuid(Record->Protocol, *Protocol)) continue;
    // Moves past the instance being handed out, and past older ones uninstalled before they were
    // ever collected.
    if (Key != nullptr) Key->Position = Record->Serial;
    *Interface = Record->Interface;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// ---- Host side ----

EFI_HANDLE ProtocolDatabase::InstallFromHost(const EFI_GUID &Protocol, void *Interface,
                                             const std::string &Name) {
  // The handle is made first so that it carries the given name; InstallCore would otherwise number
  // it.
  EFI_HANDLE Handle = NewHandle(Name, false);
  if (EFI_ERROR(InstallCore(&Handle, &Protocol, EFI_NATIVE_INTERFACE, Interface))) return nullptr;
  return Handle;
}

// With no handle given, the new one is named after the protocol, or after the GUID's text when the
// GUID has no known name.
EFI_HANDLE ProtocolDatabase::Install(const EFI_GUID &Protocol, void *Interface, EFI_HANDLE Handle) {
  if (Handle == nullptr) {
    const char *Known = KnownGuidName(Protocol);
    return InstallFromHost(Protocol, Interface, Known ? Known : FormatGuid(Protocol));
  }
  if (EFI_ERROR(InstallCore(&Handle, &Protocol, EFI_NATIVE_INTERFACE, Interface))) return nullptr;
  return Handle;
}

EFI_STATUS ProtocolDatabase::Uninstall(EFI_HANDLE Handle, const EFI_GUID &Protocol,
                                       void *Interface) {
  return UninstallCore(Handle, &Protocol, Interface);
}

std::vector<const ProtocolRecord *> ProtocolDatabase::Installed() const {
  std::vector<const ProtocolRecord *> Installed;
  for (auto &Record : ProtocolObjects_) {
    if (Record->Installed) Installed.push_back(Record.get());
  }
  return Installed;
}

bool ProtocolDatabase::Has(const EFI_GUID &Protocol) const {
  for (auto &Record : ProtocolObjects_) {
    if (Record->Installed && SameGuid(Record->Protocol, Protocol)) return true;
  }
  return false;
}

// Null means either no instance or one installed with a null interface; Has tells the two apart.
void *ProtocolDatabase::Find(const EFI_GUID &Protocol) const {
  for (auto &Record : ProtocolObjects_) {
    if (Record->Installed && SameGuid(Record->Protocol, Protocol)) return Record->Interface;
  }
  return nullptr;
}

std::vector<const NotifyRegistration *> ProtocolDatabase::Registrations() const {
  std::vector<const NotifyRegistration *> All;
  for (auto &Record : RegistrationObjects_)
    All.push_back(Record.get());
  return All;
}

// Includes registrations whose event was closed, so check Removed before counting on a signal.
std::vector<const NotifyRegistration *>
ProtocolDatabase::RegistrationsFor(const EFI_GUID &Protocol) const {
  std::vector<const NotifyRegistration *> Found;
  for (auto &Record : RegistrationObjects_) {
    if (SameGuid(Record->Protocol, Protocol)) Found.push_back(Record.get());
  }
  return Found;
}

// ---- Table entries ----

EFI_STATUS EFIAPI FirmwareThunks::InstallProtocolInterface(EFI_HANDLE *Handle,
                                                           const EFI_GUID *Protocol,
                                                           UINT32 InterfaceType, VOID *Interface) {
  Call C(Service::InstallProtocolInterface, {PointerArg(Handle), PointerArg(Protocol),
                                             ValueArg(InterfaceType), PointerArg(Interface)});
  // An injected fault returns before the database is touched, so nothing is installed and no event
  // is signalled.
  if (C.Injected()) return C.Return(C.FaultStatus());
  EFI_STATUS Status = C.F.Protocols_.InstallCore(Handle, Protocol, InterfaceType, Interface);
  // *Handle is read only on success, because InstallCore also reports a null Handle as an error.
  if (!EFI_ERROR(Status)) C.Output(reinterpret_cast<uint64_t>(*Handle));
  return C.Return(Status);
}

EFI_STATUS EFIAPI FirmwareThunks::UninstallProtocolInterface(EFI_HANDLE Handle,
                                                             const EFI_GUID *Protocol,
                                                             VOID *Interface) {
  Call C(Service::UninstallProtocolInterface,
         {PointerArg(Handle), PointerArg(Protocol), PointerArg(Interface)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  return C.Return(C.F.Protocols_.UninstallCore(Handle, Protocol, Interface));
}

EFI_STATUS EFIAPI FirmwareThunks::RegisterProtocolNotify(const EFI_GUID *Protocol, EFI_EVENT Event,
                                                         VOID **Registration) {
  Call C(Service::RegisterProtocolNotify,
         {PointerArg(Protocol), PointerArg(Event), PointerArg(Registration)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  EFI_STATUS Status = C.F.Protocols_.RegisterNotifyCore(Protocol, Event, Registration);
  if (!EFI_ERROR(Status)) C.Output(reinterpret_cast<uint64_t>(*Registration));
  return C.Return(Status);
}

EFI_STATUS EFIAPI FirmwareThunks::LocateProtocol(const EFI_GUID *Protocol, VOID *Registration,
                                                 VOID **Interface) {
  Call C(Service::LocateProtocol,
         {PointerArg(Protocol), PointerArg(Registration), PointerArg(Interface)});
  if (C.Injected()) {
    // An injected fault clears the output as a failed search in LocateCore would, except when the
    // call was refused.
    if (Interface != nullptr && !C.Refused()) *Interface = nullptr;
    return C.Return(C.FaultStatus());
  }
  EFI_STATUS Status = C.F.Protocols_.LocateCore(Protocol, Registration, Interface);
  if (!EFI_ERROR(Status)) C.Output(reinterpret_cast<uint64_t>(*Interface));
  return C.Return(Status);
}

} // namespace sim
