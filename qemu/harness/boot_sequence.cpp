// The boot around the driver, in dxesim's order: the platform before the
// entry, the entry, the late installs, then the boot events, each a phase of
// the record.
#include "qemu/harness/boot_sequence.h"

#include "qemu/harness/dxe_services.h"
#include "qemu/harness/platform_protocols.h"
#include "qemu/harness/service_wrappers.h"

namespace harness {

RunLog gRun;

// Reads gRun.Setup, so the scenario must be in place before the call.
VOID PlayBeforeEntry() {
  ResetPlatformProtocols();
  InstallDxeServices(gRun.Setup);
  for (UINT8 Protocol = 0; Protocol < BootProtocolCount; Protocol++) {
    if (gRun.Setup.Arrivals[Protocol] == Arrival::BeforeEntry)
      InstallPlatformProtocol(static_cast<BootProtocol>(Protocol));
  }
  PreparePciIoArrival();
}

VOID RunDriverPhases(const DRIVER_RUN &Driver) {
  WrapServiceTables();
  // CallScope stamps each logged call with the run's current phase, so a phase must begin before
  // the step it names.
  BeginPhase(gRun, "entry");
  gRun.EntryStatus = Driver.Start(Driver.Context);
  // Takes the entry's status, so it can only be asked after Start has returned.
  gRun.ImageUnloaded = Driver.Unloaded(Driver.Context, gRun.EntryStatus);
  SnapshotGcd(gRun, gGcd);

  // Indexed by BootProtocol value, so the order must follow that enum; the assert checks only the
  // count.
  static constexpr const char *LateNames[] = {
      "late install pcd",          "late install status-code",
      "late install port-disable", "late install controller-list",
      "late install awaited",      "late install variable-arch",
      "late install cpu-arch"};
  static_assert(sizeof(LateNames) / sizeof(LateNames[0]) == BootProtocolCount, "one per protocol");
  for (UINT8 Protocol = 0; Protocol < BootProtocolCount; Protocol++) {
    // Protocols installed before the entry are passed over here and get no phase.
    if (gRun.Setup.Arrivals[Protocol] != Arrival::AfterEntry) continue;
    BeginPhase(gRun, LateNames[Protocol]);
    InstallPlatformProtocol(static_cast<BootProtocol>(Protocol));
  }
  BeginPhase(gRun, PciIoArrivalName());
  PlayPciIoArrival();
  BeginPhase(gRun, "install AWAITED_PROTOCOL");
  InstallAwaited();
  BeginPhase(gRun, "signal ready-to-boot");
  SignalReadyToBoot();
  // Comes last, so that the tables stay wrapped from the entry through ready-to-boot.
  UnwrapServiceTables();
}

} // namespace harness
