// The default board that the driver is run on (board name, Setup variable,
// platform protocols), and the boot events that follow its entry. Shared by
// the scenario tests and dxesim, so both run the driver in the same world.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/scenario.h"
#include "platform/setup_defaults.h"
#include "sim/firmware.h"

namespace sim {

// The platform's default Setup data, as a vector.
std::vector<uint8_t> DefaultSetupData();

// The protocols that the board installs for the driver, and the two
// architectural protocols whose absence the firmware's services show: the
// scenario's.
using platform::AllBootProtocols;
using platform::Arrival;
using platform::BootProtocol;
using platform::BootProtocolName;

bool IsArchProtocol(BootProtocol Protocol);
const EFI_GUID &BootProtocolGuid(BootProtocol Protocol);
EFI_HANDLE InstallBootProtocol(Firmware &Fw, BootProtocol Protocol);

struct BootSetup {
  bool HasBoardName = true; // false: GetPtr(1) gives null
  std::u16string BoardName = u"Kelvra";
  bool HasSetup = true;
  std::vector<uint8_t> Setup = DefaultSetupData();
  std::map<BootProtocol, Arrival> Arrivals; // a protocol not listed arrives before the entry

  Arrival ArrivalOf(BootProtocol Protocol) const;
};

// The board a scenario describes, with the Setup data read for it (the
// scenario names the file; dxesim reads it from the host).
BootSetup BootSetupFor(const platform::Scenario &Scenario, std::vector<uint8_t> SetupData);

// Firmware options with the architectural protocols that arrive before the
// entry installed at the start, the others not.
FirmwareOptions OptionsFor(const BootSetup &Setup, FirmwareOptions Options = FirmwareOptions());
// Board name, Setup variable and every protocol that arrives before the entry.
// An architectural protocol that the firmware installed at its start but the
// setup has arrive later or never is withdrawn first.
void ApplyBeforeEntry(Firmware &Fw, const BootSetup &Setup);
// The protocols that arrive after the entry, in the order of AllBootProtocols.
void ApplyAfterEntry(Firmware &Fw, const BootSetup &Setup);

// The events that follow the entry in a real boot, in this order.
enum class BootEvent { FirstPciIo, AwaitedProtocol, ReadyToBoot };
constexpr BootEvent AllBootEvents[] = {BootEvent::FirstPciIo, BootEvent::AwaitedProtocol,
                                       BootEvent::ReadyToBoot};
const char *BootEventName(BootEvent Event);
void PlayBootEvent(Firmware &Fw, BootEvent Event);

} // namespace sim
