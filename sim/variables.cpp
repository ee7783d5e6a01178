// The variable services: logged, then served by the variable store.
#include "driver/firmware_services.h"
#include "sim/firmware.h"
#include "sim/firmware_thunks.h"
#include "uefi/arch_protocols.h"

namespace sim {

EFI_STATUS EFIAPI FirmwareThunks::GetVariable(const CHAR16 *VariableName,
                                              const EFI_GUID *VendorGuid, UINT32 *Attributes,
                                              UINTN *DataSize, VOID *Data) {
  Call C(Service::GetVariable, {PointerArg(VariableName), PointerArg(VendorGuid),
                                PointerArg(Attributes), PointerArg(DataSize), PointerArg(Data)});
  // An injected fault ends the call before the store is asked, so the caller's size, attributes
  // and data stay as they were.
  if (C.Injected()) return C.Return(C.FaultStatus());
  // Until the variable driver has installed its architectural protocol, the
  // runtime services entries are the core's placeholders.
  if (!C.F.Protocols().Has(gEfiVariableArchProtocolGuid)) return C.Return(EFI_NOT_AVAILABLE_YET);
  EFI_STATUS Status = C.F.Variables_.Get(VariableName, VendorGuid, Attributes, DataSize, Data);
  // Done after Get so that the size logged is the one the caller receives, including the needed
  // size after EFI_BUFFER_TOO_SMALL. The pointer may be null here, since Get answers that with
  // EFI_INVALID_PARAMETER.
  if (DataSize != nullptr) C.Output(*DataSize);
  return C.Return(Status);
}

EFI_STATUS EFIAPI FirmwareThunks::SetVariable(const CHAR16 *VariableName,
                                              const EFI_GUID *VendorGuid, UINT32 Attributes,
                                              UINTN DataSize, const VOID *Data) {
  Call C(Service::SetVariable, {PointerArg(VariableName), PointerArg(VendorGuid),
                                ValueArg(Attributes), ValueArg(DataSize), PointerArg(Data)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  // The same gate as in GetVariable: until the variable driver's protocol is present, no write or
  // delete reaches the store. It also comes before Put's argument checks, so bad arguments get
  // EFI_NOT_AVAILABLE_YET too.
  if (!C.F.Protocols().Has(gEfiVariableArchProtocolGuid)) return C.Return(EFI_NOT_AVAILABLE_YET);
  return C.Return(C.F.Variables_.Put(VariableName, VendorGuid, Attributes, DataSize, Data));
}

} // namespace sim
