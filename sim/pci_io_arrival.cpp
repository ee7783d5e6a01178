#include "sim/pci_io_arrival.h"

#include "sim/protocol_installs.h"

namespace sim {

void PreparePciIoArrival(Firmware &Fw, const PciIoArrival &Arrival) {
  if (Arrival.How == PciIoArrival::Way::Reinstall) Fw.Board().InstallPciIo();
}

void PlayPciIoArrival(Firmware &Fw, const PciIoArrival &Arrival) {
  if (Arrival.IsDefault()) {
    Fw.Board().InstallPciIo();
    return;
  }
  EFI_BOOT_SERVICES *Boot = Fw.BootServices();
  const bool Raise = Arrival.Tpl != TPL_APPLICATION;
  const EFI_TPL Old = Raise ? Boot->RaiseTPL(Arrival.Tpl) : TPL_APPLICATION;
  switch (Arrival.How) {
  case PciIoArrival::Way::Install: {
    EFI_HANDLE Handle = nullptr;
    Boot->InstallProtocolInterface(&Handle, &gEfiPciIoProtocolGuid, EFI_NATIVE_INTERFACE,
                                   Fw.Board().NewDummyInterface());
    break;
  }
  case PciIoArrival::Way::Reinstall: {
    // The first PCI I/O instance, the one installed before the entry.
    for (const ProtocolRecord *Record : Fw.Protocols().Installed()) {
      if (!SameGuid(Record->Protocol, gEfiPciIoProtocolGuid)) continue;
      Reinstall(Boot)(Record->Handle, &gEfiPciIoProtocolGuid, Record->Interface,
                      Fw.Board().NewDummyInterface());
      break;
    }
    break;
  }
  case PciIoArrival::Way::InstallMultiple:
    for (unsigned Index = 0; Index < Arrival.Count; Index++) {
      EFI_HANDLE Handle = nullptr;
      InstallMultiple(Boot)(&Handle, &gEfiPciIoProtocolGuid, Fw.Board().NewDummyInterface(),
                            nullptr);
    }
    break;
  }
  if (Raise) Boot->RestoreTPL(Old);
}

std::string PciIoArrivalName(const PciIoArrival &Arrival) {
  std::string Name;
  switch (Arrival.How) {
  case PciIoArrival::Way::Install:
    Name = "install PCI I/O";
    break;
  case PciIoArrival::Way::Reinstall:
    Name = "reinstall PCI I/O";
    break;
  case PciIoArrival::Way::InstallMultiple:
    Name = "install " + std::to_string(Arrival.Count) + " PCI I/O at once";
    break;
  }
  if (Arrival.Tpl != TPL_APPLICATION) Name += " at TPL " + std::to_string(Arrival.Tpl);
  return Name;
}

} // namespace sim
