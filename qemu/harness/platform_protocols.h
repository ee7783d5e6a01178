// The platform protocols the harness installs around the driver, none
// installed after a reset, and the boot events it plays with them.
#pragma once

#include "driver/firmware_services.h"
#include "qemu/harness/scenario_options.h"

namespace harness {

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

} // namespace harness
