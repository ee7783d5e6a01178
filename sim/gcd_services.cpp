// The DXE services table entries over the GCD map.
#include "driver/firmware_services.h"
#include "sim/firmware.h"
#include "sim/firmware_thunks.h"
#include "uefi/arch_protocols.h"

namespace sim {

// Every thunk in this file takes the same path: build a Call from the service id and the
// arguments, return FaultStatus() if a fault is injected, otherwise forward to Gcd_. Both exits go
// through C.Return, so a new early return must do so too.
EFI_STATUS EFIAPI FirmwareThunks::AddMemorySpace(EFI_GCD_MEMORY_TYPE GcdMemoryType,
                                                 EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length,
                                                 UINT64 Capabilities) {
  Call C(Service::AddMemorySpace, {ValueArg(GcdMemoryType), ValueArg(BaseAddress), ValueArg(Length),
                                   ValueArg(Capabilities)});
  // The test stands before the call into Gcd_, so an injected fault does not reach the map and the
  // caller sees only the fault status.
  if (C.Injected()) return C.Return(C.FaultStatus());
  return C.Return(C.F.Gcd_.AddMemorySpace(GcdMemoryType, BaseAddress, Length, Capabilities));
}

EFI_STATUS EFIAPI FirmwareThunks::AllocateMemorySpace(EFI_GCD_ALLOCATE_TYPE GcdAllocateType,
                                                      EFI_GCD_MEMORY_TYPE GcdMemoryType,
                                                      UINTN Alignment, UINT64 Length,
                                                      EFI_PHYSICAL_ADDRESS *BaseAddress,
                                                      EFI_HANDLE ImageHandle,
                                                      EFI_HANDLE DeviceHandle) {
  // The in/out base address is logged by its value on entry.
  Call C(Service::AllocateMemorySpace,
         {ValueArg(GcdAllocateType), ValueArg(GcdMemoryType), ValueArg(Alignment), ValueArg(Length),
          PointerArg(BaseAddress), PointerArg(ImageHandle), PointerArg(DeviceHandle)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  // The arguments go on exactly as the driver gave them. This function checks none of them, so a
  // refusal has to come back as Status.
  EFI_STATUS Status = C.F.Gcd_.AllocateMemorySpace(GcdAllocateType, GcdMemoryType, Alignment,
                                                   Length, BaseAddress, ImageHandle, DeviceHandle);
  // BaseAddress is read back only when the status is no error. After an error it may hold no
  // result, or be a null pointer that must not be dereferenced.
  if (!EFI_ERROR(Status)) C.Output(*BaseAddress);
  return C.Return(Status);
}

EFI_STATUS EFIAPI FirmwareThunks::FreeMemorySpace(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length) {
  Call C(Service::FreeMemorySpace, {ValueArg(BaseAddress), ValueArg(Length)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  return C.Return(C.F.Gcd_.FreeMemorySpace(BaseAddress, Length));
}

EFI_STATUS EFIAPI FirmwareThunks::RemoveMemorySpace(EFI_PHYSICAL_ADDRESS BaseAddress,
                                                    UINT64 Length) {
  Call C(Service::RemoveMemorySpace, {ValueArg(BaseAddress), ValueArg(Length)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  return C.Return(C.F.Gcd_.RemoveMemorySpace(BaseAddress, Length));
}

EFI_STATUS EFIAPI FirmwareThunks::GetMemorySpaceDescriptor(
    EFI_PHYSICAL_ADDRESS BaseAddress, EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor) {
  // Descriptor is passed to the Call as a pointer only; what the map writes into it is not handed
  // to C.Output.
  Call C(Service::GetMemorySpaceDescriptor, {ValueArg(BaseAddress), PointerArg(Descriptor)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  return C.Return(C.F.Gcd_.GetMemorySpaceDescriptor(BaseAddress, Descriptor));
}

EFI_STATUS EFIAPI FirmwareThunks::SetMemorySpaceAttributes(EFI_PHYSICAL_ADDRESS BaseAddress,
                                                           UINT64 Length, UINT64 Attributes) {
  Call C(Service::SetMemorySpaceAttributes,
         {ValueArg(BaseAddress), ValueArg(Length), ValueArg(Attributes)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  // The last argument says whether the CPU architectural protocol is present at this moment. It is
  // asked afresh on each call, so the same request can end differently before and after that
  // protocol is installed.
  return C.Return(C.F.Gcd_.SetMemorySpaceAttributes(BaseAddress, Length, Attributes,
                                                    C.F.Protocols().Has(gEfiCpuArchProtocolGuid)));
}

} // namespace sim
