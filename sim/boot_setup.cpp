/*
 * Turns a board description into calls on the simulated firmware. A BootSetup says when each
 * protocol arrives, and the functions are meant to be used in boot order: OptionsFor before the
 * Firmware is made, ApplyBeforeEntry before the driver's entry, ApplyAfterEntry once it has
 * returned, then PlayBootEvent for each event. A protocol whose arrival is neither before nor
 * after the entry is installed by neither Apply function.
 */
#include "sim/boot_setup.h"

#include "driver/firmware_services.h"
#include "uefi/arch_protocols.h"

namespace sim {

std::vector<uint8_t> DefaultSetupData() {
  std::vector<uint8_t> Data(platform::DefaultSetupSize);
  platform::DefaultSetupData(Data.data());
  return Data;
}

const EFI_GUID &BootProtocolGuid(BootProtocol Protocol) {
  // There is no default label, so a compiler can warn when a new protocol is left out. Awaited
  // breaks out to the final return, which gives the function a value on every path.
  switch (Protocol) {
  case BootProtocol::Pcd:
    return gPcdProtocolGuid;
  case BootProtocol::StatusCode:
    return gEfiStatusCodeRuntimeProtocolGuid;
  case BootProtocol::PortDisable:
    return gPortDisableProtocolGuid;
  case BootProtocol::ControllerList:
    return gControllerListProtocolGuid;
  case BootProtocol::VariableArch:
    return gEfiVariableArchProtocolGuid;
  case BootProtocol::CpuArch:
    return gEfiCpuArchProtocolGuid;
  case BootProtocol::Awaited:
    break;
  }
  return gAwaitedProtocolGuid;
}

EFI_HANDLE InstallBootProtocol(Firmware &Fw, BootProtocol Protocol) {
  switch (Protocol) {
  case BootProtocol::Pcd:
    return Fw.Board().InstallPcd();
  case BootProtocol::StatusCode:
    return Fw.Board().InstallStatusCode();
  case BootProtocol::PortDisable:
    return Fw.Board().InstallPortDisable();
  case BootProtocol::ControllerList:
    return Fw.Board().InstallControllerList();
  case BootProtocol::VariableArch:
    return Fw.Board().InstallVariableArch();
  case BootProtocol::CpuArch:
    return Fw.Board().InstallCpuArch();
  case BootProtocol::Awaited:
    break;
  }
  return Fw.Board().InstallAwaited();
}

bool IsArchProtocol(BootProtocol Protocol) {
  return Protocol == BootProtocol::VariableArch || Protocol == BootProtocol::CpuArch;
}

FirmwareOptions OptionsFor(const BootSetup &Setup, FirmwareOptions Options) {
  Options.VariableArch = Setup.ArrivalOf(BootProtocol::VariableArch) == Arrival::BeforeEntry;
  Options.CpuArch = Setup.ArrivalOf(BootProtocol::CpuArch) == Arrival::BeforeEntry;
  return Options;
}

namespace {

void Withdraw(Firmware &Fw, const EFI_GUID &Protocol) {
  // Goes on after a match, since the same protocol can be installed on several handles and all of
  // them have to go.
  for (const ProtocolRecord *Record : Fw.Protocols().Installed()) {
    if (SameGuid(Record->Protocol, Protocol))
      // cannot fail: the record is installed and passed as it stands
      (VOID) Fw.Protocols().Uninstall(Record->Handle, Record->Protocol, Record->Interface);
  }
}

} // namespace

Arrival BootSetup::ArrivalOf(BootProtocol Protocol) const {
  // Uses find because operator[] would insert an entry, which a const method cannot do.
  auto Found = Arrivals.find(Protocol);
  return Found == Arrivals.end() ? Arrival::BeforeEntry : Found->second;
}

BootSetup BootSetupFor(const platform::Scenario &Scenario, std::vector<uint8_t> SetupData) {
  BootSetup Board;
  // The length is given, so the name needs no terminator. HasBoardName keeps its default of true:
  // a name of zero units makes GetPtr give an empty string, not null.
  Board.BoardName.assign(Scenario.Board, Scenario.BoardUnits);
  Board.HasSetup = !Scenario.NoSetup;
  Board.Setup = std::move(SetupData);
  // Only departures from BeforeEntry are listed, as ArrivalOf reads a missing entry as just that.
  for (BootProtocol Protocol : AllBootProtocols) {
    if (Scenario.ArrivalOf(Protocol) != Arrival::BeforeEntry)
      Board.Arrivals[Protocol] = Scenario.ArrivalOf(Protocol);
  }
  return Board;
}

void ApplyBeforeEntry(Firmware &Fw, const BootSetup &Setup) {
  // The name is the PCD database's content, there whether or not the
  // protocol that serves it is installed yet.
  if (Setup.HasBoardName) {
    Fw.Board().SetBoardName(Setup.BoardName);
  } else {
    Fw.Board().SetBoardNameNull();
  }
  // A variable holds data: SetVariable with none deletes it.
  if (Setup.HasSetup && !Setup.Setup.empty())
    Fw.Variables().Set(platform::SetupVariableName, gSetupVariableGuid, Setup.Setup);
  for (BootProtocol Protocol : AllBootProtocols) {
    const bool Before = Setup.ArrivalOf(Protocol) == Arrival::BeforeEntry;
    if (!IsArchProtocol(Protocol)) {
      // Installed without a look at what is there, so applying a setup twice adds second instances
      // of these protocols.
      if (Before) InstallBootProtocol(Fw, Protocol);
      continue;
    }
    // The firmware may have installed these two at its start. With options from OptionsFor neither
    // line below acts; with other options they add the protocol that is lacking or remove the one
    // that is early.
    const bool There = Fw.Protocols().Has(BootProtocolGuid(Protocol));
    if (Before && !There) InstallBootProtocol(Fw, Protocol);
    if (!Before && There) Withdraw(Fw, BootProtocolGuid(Protocol));
  }
}

void ApplyAfterEntry(Firmware &Fw, const BootSetup &Setup) {
  for (BootProtocol Protocol : AllBootProtocols) {
    if (Setup.ArrivalOf(Protocol) == Arrival::AfterEntry) InstallBootProtocol(Fw, Protocol);
  }
}

const char *BootEventName(BootEvent Event) {
  switch (Event) {
  case BootEvent::FirstPciIo:
    return "install PCI I/O";
  case BootEvent::AwaitedProtocol:
    return "install AWAITED_PROTOCOL";
  case BootEvent::ReadyToBoot:
    return "signal ready-to-boot";
  }
  return "?";
}

// The AwaitedProtocol event installs a new instance, in addition to any that the setup put there.
void PlayBootEvent(Firmware &Fw, BootEvent Event) {
  switch (Event) {
  case BootEvent::FirstPciIo:
    Fw.Board().InstallPciIo();
    return;
  case BootEvent::AwaitedProtocol:
    Fw.Board().InstallAwaited();
    return;
  case BootEvent::ReadyToBoot:
    Fw.Events().SignalReadyToBoot();
    return;
  }
}

} // namespace sim
