// The scenario the harness plays, read from its load options by the platform's
// reader of the option list that dxesim takes.
//
// The contract between the harness and the runner that starts it in U-Boot:
//
// 1. Load options. The harness's LoadOptions (UTF-16, from U-Boot's bootargs)
//    are a dxesim option list, separated by spaces; "--opt VALUE" and
//    "--opt=VALUE" both work. platform::ParseScenarioOptions reads them with
//    the table and the reader dxesim uses (platform/scenario_options.h):
//      --board NAME, --without P, --late P (P: pcd, status-code, port-disable,
//      controller-list, awaited, variable-arch, cpu-arch), --setup FILE (a file on the boot
//      volume),
//      --setup-byte OFFSET=VALUE, --no-setup, --gcd-preset-type BASE=TYPE,
//      --gcd-preset-owned BASE, --gcd-hole-no-uc, --no-dxe-services, and
//      --fail-alloc N (the N-th pool allocation from the entry on fails with
//      EFI_OUT_OF_RESOURCES and never reaches the firmware), --fail-call
//      SERVICE:N[:STATUS] (the N-th call of SERVICE fails with STATUS, a
//      number or an EFI_* name, default EFI_OUT_OF_RESOURCES, as dxesim
//      fails it), --pci-io-reinstall, --pci-io-multiple N (1 to 64) and
//      --pci-io-tpl TPL (application, callback, notify, high-level or 4..31):
//      how the PCI I/O event brings PCI I/O, as dxesim plays it.
//    Numbers as dxesim reads them (0x.. hex, 0.. octal, decimal). Anything else
//    gives the failure marker, dxesim's reason for it and a reset.
// 2. Files. The driver is \BoardPolicyDxe.efi on the FAT volume the harness
//    was loaded from (its LoadedImage DeviceHandle), else on the first simple
//    file system that holds it; --setup files are found the same way (a name
//    relative to the volume's root, e.g. setup100.bin).
// 3. Console framing over ConOut, with the markers of console_markers.h:
//    the begin line, the JSON document (line breaks between tokens, lines
//    under 200 characters), the end line, the done line, then
//    ResetSystem(EfiResetCold). Any harness failure: the failure marker, a
//    one-line reason and the reset.
// 4. The JSON has the sections, keys and value conventions of dxesim --json
//    for what both can know (report.cpp): pointers as numbers, GUIDs by
//    dxesim's names, phases by dxesim's names, notify functions with their
//    image_offset. "image" holds only path, base, handle and size. The
//    "call_log" is every call the driver made, in order, as dxesim's:
//    {service, phase, tpl, depth, args: [{value, guid?, text?}], outputs:
//    [values], status}. The firmware's own Exit at the end of StartImage is
//    not the driver's and is not logged.
#pragma once

#include "platform/scenario_options.h"

namespace harness {

using platform::ApplySetupPatches;
using platform::Arrival;
using platform::BootProtocol;
using platform::BootProtocolCount;
using platform::CallFault;
using platform::MaxPciIoInstances;
using platform::PciIoWay;
using platform::Scenario;
using platform::SetupBytePatch;

} // namespace harness
