// The ways the first PCI I/O installation can reach the driver, as the
// scenario chooses: a plain install (the default boot event), a reinstall of
// an instance that was there before the entry, or several instances installed
// at once with InstallMultipleProtocolInterfaces, each way at a chosen TPL.
#pragma once

#include <string>

#include "platform/scenario.h"
#include "sim/firmware.h"

namespace sim {

// Before the entry: the instance that a reinstall replaces.
void PreparePciIoArrival(Firmware &Fw, const platform::Scenario &Scenario);
// The boot event: the plain host install by default, else calls through the
// boot services table, so the log, the faults and the TPL rules see them.
void PlayPciIoArrival(Firmware &Fw, const platform::Scenario &Scenario);
std::string PciIoArrivalName(const platform::Scenario &Scenario); // the phase's name

} // namespace sim
