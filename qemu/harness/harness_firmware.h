// The harness inside the firmware: the service tables as the firmware gave
// them (the harness calls only these, so its own calls are never recorded),
// the run record, and the parts of the platform it plays.
#pragma once

#include "driver/firmware_services.h"
#include "platform/gcd_map.h"
#include "qemu/harness/run_log.h"
#include "uefi/firmware_application.h"

namespace harness {

struct FirmwareOriginals {
  EFI_SYSTEM_TABLE *System;
  EFI_HANDLE Self; // the harness's image handle
  EFI_BOOT_SERVICES Boot;
  EFI_RUNTIME_SERVICES Runtime;
};

extern FirmwareOriginals gFirmware;
extern RunLog gRun;
extern GcdMap gGcd;

EFI_TPL CurrentTpl();

// Console (console.cpp). Fail never returns: it prints the reason and resets.
VOID PrintLine(const char *Text);
[[noreturn]] VOID Fail(const char *Reason, const char *Detail = nullptr);
[[noreturn]] VOID FailStatus(const char *What, EFI_STATUS Status);
[[noreturn]] VOID ResetMachine();
VOID ConsoleWrite(VOID *Context, const char *Text, UINTN Length); // a JsonSink

// Service tables (service_wrappers.cpp): the driver's calls go through the
// recording wrappers between Wrap and Unwrap.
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

// Platform protocols (platform_protocols.cpp), none installed after a reset.
VOID ResetPlatformProtocols();
VOID InstallPlatformProtocol(BootProtocol Protocol);
VOID InstallAwaited();
VOID SignalReadyToBoot();
// The registrations an install of Protocol signals, counted in the record:
// every one on the protocol whose event is still open. Call it while the
// notifications wait, before any can close its event.
VOID CountInstallSignals(const EFI_GUID &Protocol);
// The PCI I/O event as the scenario has it: before the entry the instance a
// reinstall replaces; then the plain install by default, else calls through
// the table the driver sees, so that they are logged, the scenario's faults
// fail them and they run at the scenario's TPL, as in the simulator.
VOID PreparePciIoArrival();
VOID PlayPciIoArrival();
const char *PciIoArrivalName(); // the phase's name, as dxesim gives it

// DXE services (dxe_services.cpp): the map with the scenario's presets, and
// the table in the configuration table unless the scenario has none.
VOID InstallDxeServices(const Scenario &Setup);

// The boot (boot_sequence.cpp): the platform that is there before the entry,
// then the driver's phases, recorded. Start runs the driver's entry and gives
// its status; Unloaded, asked once the entry has returned, says whether the
// firmware has unloaded the image.
struct DRIVER_RUN {
  EFI_STATUS (*Start)(VOID *Context);
  BOOLEAN (*Unloaded)(VOID *Context, EFI_STATUS EntryStatus);
  VOID *Context;
};
VOID PlayBeforeEntry();
VOID RunDriverPhases(const DRIVER_RUN &Driver);

// Boot volume (boot_volume.cpp): a whole file into pool; fails the harness
// when it cannot be read.
VOID ReadBootFile(const CHAR16 *Path, UINT8 **Data, UINTN *Size);

} // namespace harness
