// The two protocol installs that the driver's table declares untyped:
// ReinstallProtocolInterface and the variadic InstallMultipleProtocolInterfaces,
// with the signatures their table entries have.
#pragma once

#include <cstddef>

#include "driver/firmware_services.h"

namespace sim {

typedef EFI_STATUS(EFIAPI *ReinstallProtocolInterfaceEntry)(EFI_HANDLE Handle,
                                                            const EFI_GUID *Protocol,
                                                            VOID *OldInterface, VOID *NewInterface);
// (Handle, Guid1, Interface1, ..., null): every pair or none.
typedef EFI_STATUS(EFIAPI *InstallMultipleProtocolInterfacesEntry)(EFI_HANDLE *Handle, ...);

inline ReinstallProtocolInterfaceEntry Reinstall(EFI_BOOT_SERVICES *Table) {
  return reinterpret_cast<ReinstallProtocolInterfaceEntry>(Table->ReinstallProtocolInterface);
}
inline InstallMultipleProtocolInterfacesEntry InstallMultiple(EFI_BOOT_SERVICES *Table) {
  return reinterpret_cast<InstallMultipleProtocolInterfacesEntry>(
      Table->InstallMultipleProtocolInterfaces);
}

// More pairs than this in one InstallMultipleProtocolInterfaces call count as
// a list with no terminator.
constexpr size_t InstallMultipleMaxPairs = 64;

} // namespace sim
