// ReinstallProtocolInterface and InstallMultipleProtocolInterfaces over the
// protocol database: both signal the registrations for what they install,
// as an install does.
#include "sim/protocol_installs.h"

#include <algorithm>

#include "sim/firmware.h"
#include "sim/firmware_thunks.h"

namespace sim {

EFI_STATUS ProtocolDatabase::ReinstallCore(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                           void *OldInterface, void *NewInterface) {
  if (Handle == nullptr || Protocol == nullptr) return EFI_INVALID_PARAMETER;
  HandleObject *Object = FindHandle(Handle);
  if (Object == nullptr || !Object->Record.Live) return EFI_INVALID_PARAMETER;
  ProtocolRecord *Record = FindInstance(Handle, *Protocol);
  if (Record == nullptr || Record->Interface != OldInterface) return EFI_NOT_FOUND;
  // The new interface counts as installed now: registrations hand it out
  // next, after every instance that was installed before it.
  auto Found = std::find_if(ProtocolObjects_.begin(), ProtocolObjects_.end(),
                            [Record](const auto &Owned) { return Owned.get() == Record; });
  std::unique_ptr<ProtocolRecord> Moved = std::move(*Found);
  ProtocolObjects_.erase(Found);
  Moved->Interface = NewInterface;
  Moved->Serial = ++InstallSerial_;
  ProtocolObjects_.push_back(std::move(Moved));
  SignalRegistrations(*Protocol);
  Owner_.Events().DispatchAbove(Owner_.Events().Tpl_);
  return EFI_SUCCESS;
}

// All pairs go in at TPL_NOTIFY, so that no notification sees part of them;
// a pair that fails takes the ones before it out again.
EFI_STATUS
ProtocolDatabase::InstallMultipleCore(
    EFI_HANDLE *Handle, const std::vector<std::pair<const EFI_GUID *, void *>> &Pairs) {
  if (Handle == nullptr) return EFI_INVALID_PARAMETER;
  const EFI_TPL Old = Owner_.Events().Tpl_;
  if (Owner_.Events().Tpl_ < TPL_NOTIFY) Owner_.Events().Tpl_ = TPL_NOTIFY;
  EFI_STATUS Status = EFI_SUCCESS;
  size_t Done = 0;
  for (; Done < Pairs.size(); Done++) {
    Status = InstallCore(Handle, Pairs[Done].first, EFI_NATIVE_INTERFACE, Pairs[Done].second);
    if (EFI_ERROR(Status)) break;
  }
  if (EFI_ERROR(Status)) {
    while (Done-- > 0)
      // cannot fail: the pair went in just now, and no notification ran since;
      // the caller hears the status of the pair that failed
      (VOID) UninstallCore(*Handle, Pairs[Done].first, Pairs[Done].second);
  }
  Owner_.Events().DispatchAbove(
      Old); // back to the caller's TPL, running what the installs signalled
  return Status;
}

EFI_STATUS EFIAPI FirmwareThunks::ReinstallProtocolInterface(EFI_HANDLE Handle,
                                                             const EFI_GUID *Protocol,
                                                             VOID *OldInterface,
                                                             VOID *NewInterface) {
  Call C(Service::ReinstallProtocolInterface, {PointerArg(Handle), PointerArg(Protocol),
                                               PointerArg(OldInterface), PointerArg(NewInterface)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  return C.Return(C.F.Protocols_.ReinstallCore(Handle, Protocol, OldInterface, NewInterface));
}

EFI_STATUS EFIAPI FirmwareThunks::InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...) {
  // A variadic EFIAPI definition takes the Microsoft va_list on every host.
  __builtin_ms_va_list Args;
  __builtin_ms_va_start(Args, Handle);
  std::vector<std::pair<const EFI_GUID *, void *>> Pairs;
  std::vector<CallArg> Logged = {PointerArg(Handle)};
  bool Terminated = false;
  while (Pairs.size() < InstallMultipleMaxPairs) {
    const EFI_GUID *Guid = __builtin_va_arg(Args, const EFI_GUID *);
    if (Guid == nullptr) {
      Terminated = true;
      break;
    }
    void *Interface = __builtin_va_arg(Args, void *);
    Pairs.emplace_back(Guid, Interface);
    Logged.push_back(PointerArg(Guid));
    Logged.push_back(PointerArg(Interface));
  }
  __builtin_ms_va_end(Args);
  Call C(Service::InstallMultipleProtocolInterfaces, std::move(Logged));
  if (!Terminated) {
    C.F.RecordError("InstallMultipleProtocolInterfaces with no null after " +
                    std::to_string(InstallMultipleMaxPairs) + " pairs");
    return C.Return(EFI_INVALID_PARAMETER);
  }
  if (C.Injected()) return C.Return(C.FaultStatus());
  EFI_STATUS Status = C.F.Protocols_.InstallMultipleCore(Handle, Pairs);
  if (!EFI_ERROR(Status)) C.Output(reinterpret_cast<uint64_t>(*Handle));
  return C.Return(Status);
}

} // namespace sim
