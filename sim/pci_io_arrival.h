// The ways the first PCI I/O installation can reach the driver: a plain
// install (the default boot event), a reinstall of an instance that was
// there before the entry, or several instances installed at once with
// InstallMultipleProtocolInterfaces, each way at a chosen TPL.
#pragma once

#include <string>

#include "sim/firmware.h"

namespace sim {

struct PciIoArrival {
  enum class Way { Install, Reinstall, InstallMultiple };
  Way How = Way::Install;
  unsigned Count = 1;            // instances, each on a new handle (InstallMultiple)
  EFI_TPL Tpl = TPL_APPLICATION; // raised to through RaiseTPL around the installs
  bool IsDefault() const { return How == Way::Install && Tpl == TPL_APPLICATION; }
};

// Before the entry: the instance that a reinstall replaces.
void PreparePciIoArrival(Firmware &Fw, const PciIoArrival &Arrival);
// The boot event: the plain host install by default, else calls through the
// boot services table, so the log, the faults and the TPL rules see them.
void PlayPciIoArrival(Firmware &Fw, const PciIoArrival &Arrival);
std::string PciIoArrivalName(const PciIoArrival &Arrival); // the phase's name

} // namespace sim
