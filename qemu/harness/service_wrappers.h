// The service tables as the firmware gave them (the harness calls only these,
// so its own calls are never recorded), and the recording wrappers that the
// driver's calls go through between Wrap and Unwrap.
#pragma once

#include "driver/firmware_services.h"
#include "qemu/harness/call_log.h"

namespace harness {

struct FirmwareOriginals {
  EFI_SYSTEM_TABLE *System;
  EFI_HANDLE Self; // the harness's image handle
  EFI_BOOT_SERVICES Boot;
  EFI_RUNTIME_SERVICES Runtime;
};

extern FirmwareOriginals gFirmware;

EFI_TPL CurrentTpl();

// A call of the driver into the harness, recorded in the run log until the
// scope ends; every wrapper and served entry begins with it.
CallScope Begin(platform::Service Service);

VOID SaveOriginals(EFI_HANDLE Self, EFI_SYSTEM_TABLE *System);
VOID WrapServiceTables();
VOID UnwrapServiceTables();
VOID SealTable(EFI_TABLE_HEADER *Header);

// The two protocol installs that the boot services table declares untyped.
typedef EFI_STATUS(EFIAPI *EFI_REINSTALL_PROTOCOL_INTERFACE)(EFI_HANDLE Handle,
                                                             const EFI_GUID *Protocol,
                                                             VOID *OldInterface,
                                                             VOID *NewInterface);
// (Handle, Guid1, Interface1, ..., null): every pair or none.
typedef EFI_STATUS(EFIAPI *EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES)(EFI_HANDLE *Handle, ...);

// Once the driver has registrations, its notify functions close their own
// events. U-Boot hangs when that happens during its direct dispatch from an
// install or signal at TPL_APPLICATION, so every such install or signal runs
// at TPL_NOTIFY and the notifications run from the firmware's queue when the
// TPL is restored. The direct-dispatch path is therefore not exercised in
// U-Boot.
struct QueuedNotifications {
  QueuedNotifications() : Old(gFirmware.Boot.RaiseTPL(TPL_NOTIFY)) {}
  ~QueuedNotifications() { gFirmware.Boot.RestoreTPL(Old); }
  QueuedNotifications(const QueuedNotifications &) = delete;
  QueuedNotifications &operator=(const QueuedNotifications &) = delete;
  EFI_TPL Old;
};

} // namespace harness
