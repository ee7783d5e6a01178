/*
 * Plays the PCI I/O installation a scenario asks for, either straight through the board or through
 * the boot services table. PreparePciIoArrival has to run first, since the reinstall way replaces
 * an instance that must already be installed.
 */
#include "sim/pci_io_arrival.h"

#include "sim/protocol_installs.h"

namespace sim {

using platform::PciIoWay;

void PreparePciIoArrival(Firmware &Fw, const platform::Scenario &Scenario) {
  if (Scenario.PciIoHow == PciIoWay::Reinstall) Fw.Board().InstallPciIo();
}

void PlayPciIoArrival(Firmware &Fw, const platform::Scenario &Scenario) {
  if (Scenario.PciIoHow == PciIoWay::Install && Scenario.PciIoTpl == TPL_APPLICATION) {
    Fw.Board().InstallPciIo();
    return;
  }
  EFI_BOOT_SERVICES *Boot = Fw.BootServices();
  // At TPL_APPLICATION nothing is raised, and so nothing is restored at the end.
  const bool Raise = Scenario.PciIoTpl != TPL_APPLICATION;
  const EFI_TPL Old = Raise ? Boot->RaiseTPL(Scenario.PciIoTpl) : TPL_APPLICATION;
  switch (Scenario.PciIoHow) {
  case PciIoWay::Install: {
    // A null handle asks the service to create a new one.
    EFI_HANDLE Handle = nullptr;
    Boot->InstallProtocolInterface(&Handle, &gEfiPciIoProtocolGuid, EFI_NATIVE_INTERFACE,
                                   Fw.Board().NewDummyInterface());
    break;
  }
  case PciIoWay::Reinstall: {
    // The first PCI I/O instance, the one installed before the entry.
    for (const ProtocolRecord *Record : Fw.Protocols().Installed()) {
      if (!SameGuid(Record->Protocol, gEfiPciIoProtocolGuid)) continue;
      Reinstall(Boot)(Record->Handle, &gEfiPciIoProtocolGuid, Record->Interface,
                      Fw.Board().NewDummyInterface());
      // One reinstall is enough, and leaving the loop avoids walking on through records the call
      // may have changed.
      break;
    }
    break;
  }
  case PciIoWay::InstallMultiple:
    for (UINTN Index = 0; Index < Scenario.PciIoCount; Index++) {
      // A fresh null handle in each round puts each instance on its own handle: a PciIoCount of 3
      // gives three.
      EFI_HANDLE Handle = nullptr;
      InstallMultiple(Boot)(&Handle, &gEfiPciIoProtocolGuid, Fw.Board().NewDummyInterface(),
                            nullptr);
    }
    break;
  }
  // Notifications held back by the raised TPL can run here, after all the installs.
  if (Raise) Boot->RestoreTPL(Old);
}

std::string PciIoArrivalName(const platform::Scenario &Scenario) {
  platform::TextBuffer Name;
  platform::PciIoPhaseName(Scenario, &Name);
  return Name.Text;
}

} // namespace sim
