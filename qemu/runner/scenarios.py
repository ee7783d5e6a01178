"""The scenarios run in both firmwares: name, dxesim options, data files.

The options are a dxesim option list; the harness takes the same list as its
load options. A data file named in the options (after --setup) lies at the
root of the FAT volume for the harness and in the run's scratch directory for
dxesim.
"""

from collections import namedtuple

Scenario = namedtuple("Scenario", "name options files about")

# File name -> contents, for the scenarios that give the harness a file.
def _setup_bytes(size, usb_enable=None):
    data = bytearray((0x5A ^ i) & 0xFF for i in range(size))
    if usb_enable is not None:
        data[510] = usb_enable
    return bytes(data)


DATA_FILES = {
    # Below the smallest size the driver reads, so its defaults must stand.
    "setup100.bin": _setup_bytes(100),
    # The smallest size that holds the USB byte; that byte switches the ports off.
    "setup511.bin": _setup_bytes(511, usb_enable=0),
    # Larger than the driver's buffer: the firmware answers "buffer too small".
    "setup700.bin": _setup_bytes(700, usb_enable=0),
}

SCENARIOS = (
    Scenario("kelvra-default", (), (),
             "board Kelvra, every protocol present, AWAITED_PROTOCOL before the entry"),
    Scenario("setup-usb-off", ("--setup-byte", "510=0"), (),
             "Setup byte 510 = 0: USB ports switched off, DisablePorts called"),
    Scenario("other-board", ("--board", "Pelquin"), (),
             "another board: the driver does nothing"),
    Scenario("no-setup", ("--no-setup",), (), "no Setup variable: the defaults stand"),
    Scenario("setup-100-bytes", ("--setup", "setup100.bin"), ("setup100.bin",),
             "a Setup variable of 100 bytes: too short, the defaults stand"),
    Scenario("setup-511-bytes", ("--setup", "setup511.bin"), ("setup511.bin",),
             "the shortest Setup that holds the USB byte, which is 0: ports off"),
    Scenario("setup-700-bytes", ("--setup", "setup700.bin"), ("setup700.bin",),
             "a Setup larger than the driver's buffer: the defaults stand"),
    Scenario("controller-list-late", ("--late", "controller-list"), (),
             "CONTROLLER_LIST_PROTOCOL installed after the entry"),
    Scenario("awaited-late", ("--late", "awaited"), (),
             "AWAITED_PROTOCOL installed after the entry, still before PCI I/O"),
    Scenario("awaited-by-boot-event", ("--without", "awaited"), (),
             "AWAITED_PROTOCOL absent when PCI I/O arrives, installed by its own boot event"),
    Scenario("controller-list-absent", ("--without", "controller-list"), (),
             "no CONTROLLER_LIST_PROTOCOL at all: the records are built and kept"),
    Scenario("port-disable-late", ("--late", "port-disable", "--setup-byte", "510=0"), (),
             "USB ports off, PORT_DISABLE_PROTOCOL only installed after the entry"),
    Scenario("port-disable-absent", ("--without", "port-disable", "--setup-byte", "510=0"), (),
             "USB ports off but no PORT_DISABLE_PROTOCOL to switch them off with"),
    Scenario("all-late", ("--late", "port-disable", "--late", "controller-list", "--late",
                          "awaited", "--setup-byte", "510=0"), (),
             "every board protocol the driver looks up later arrives after the entry"),
    Scenario("policy-allocation-fails", ("--fail-alloc", "1"), (),
             "the first pool allocation (the policy record) fails: the entry fails"),
    Scenario("path-allocation-fails", ("--fail-alloc", "13"), (),
             "an allocation while the controller paths are built fails"),
    Scenario("notify-registration-fails", ("--fail-call", "RegisterProtocolNotify:1"), (),
             "the PCI I/O notification cannot be registered"),
    Scenario("ready-to-boot-event-fails", ("--fail-call", "CreateEventEx:2"), (),
             "the second ready-to-boot event cannot be made"),
    Scenario("window-allocation-fails", ("--fail-call", "AllocateMemorySpace:3"), (),
             "the third window's allocation fails: the registration stops there"),
    Scenario("attributes-refused", ("--fail-call", "SetMemorySpaceAttributes:2:EFI_UNSUPPORTED"),
             (), "a window's attributes are refused once: the driver's retry"),
    Scenario("no-status-code", ("--without", "status-code"), (),
             "no status code protocol: no progress code, the rest goes on"),
    Scenario("no-pcd", ("--without", "pcd"), (), "no PCD protocol: no board name"),
    Scenario("window-owned", ("--gcd-preset-owned", "0xFEDC8000"), (),
             "one window already allocated by another image"),
    Scenario("window-other-type", ("--gcd-preset-type", "0xFEDC9000=reserved"), (),
             "one window already in the map as reserved memory"),
    Scenario("window-already-mmio", ("--gcd-preset-type", "0xFEDC2000=mmio"), (),
             "the 20 KiB window already in the map as MMIO, not yet allocated"),
    Scenario("gcd-mixed", ("--gcd-preset-owned", "0xFEDC2000", "--gcd-preset-type",
                           "0xFEDD4000=system-memory", "--gcd-preset-type", "0xFEDCF000=mmio",
                           "--gcd-hole-no-uc"), (),
             "several windows preset at once: owned, system memory, MMIO, a hole without UC"),
    Scenario("hole-without-uc", ("--gcd-hole-no-uc",), (),
             "the hole between the windows is MMIO without UC among its capabilities"),
    Scenario("no-dxe-services", ("--no-dxe-services",), (),
             "no DXE services table: no window is entered"),
    Scenario("controller-list-notify-fails", ("--late", "controller-list", "--fail-call",
                                              "RegisterProtocolNotify:2"), (),
             "the entry's last step, the controller-list notification, cannot be registered"),
    Scenario("pci-io-reinstall", ("--pci-io-reinstall",), (),
             "PCI I/O there before the entry; its event reinstalls it"),
    Scenario("pci-io-reinstall-at-callback", ("--pci-io-reinstall", "--pci-io-tpl", "callback"),
             (), "the reinstall at TPL_CALLBACK: the notification waits for RestoreTPL"),
    Scenario("pci-io-multiple", ("--pci-io-multiple", "3"), (),
             "three PCI I/O instances, each by InstallMultipleProtocolInterfaces"),
    Scenario("pci-io-multiple-at-notify", ("--pci-io-multiple", "2", "--pci-io-tpl", "notify"),
             (), "two instances installed at TPL_NOTIFY"),
    Scenario("pci-io-at-callback", ("--pci-io-tpl", "callback"), (),
             "the plain PCI I/O install through the table, at TPL_CALLBACK"),
    Scenario("empty-controller-list", ("--fail-call", "GetPtr:6"), (),
             "the board name lost at its last read: a controller list of 0 bytes"),
    Scenario("pci-io-multiple-refused", ("--pci-io-multiple", "2", "--fail-call",
                                         "InstallMultipleProtocolInterfaces:1"), (),
             "the first of two InstallMultipleProtocolInterfaces calls fails"),
)

BY_NAME = {scenario.name: scenario for scenario in SCENARIOS}


def check_table():
    """Each scenario's files exist and are named in its options."""
    for scenario in SCENARIOS:
        for name in scenario.files:
            if name not in DATA_FILES:
                raise ValueError("%s: no data file %s" % (scenario.name, name))
            if name not in scenario.options:
                raise ValueError("%s: %s is not in its options" % (scenario.name, name))


def dxesim_options(scenario, data_dir):
    """The options for dxesim, with each data file given by its host path."""
    def host_path(option):
        if option in scenario.files:
            return data_dir + "/" + option
        name = option[len("--setup="):] if option.startswith("--setup=") else None
        return "--setup=%s/%s" % (data_dir, name) if name in scenario.files else option
    return [host_path(option) for option in scenario.options]


def harness_options(scenario):
    """The harness's load options: the same list, one space between."""
    for option in scenario.options:
        if not option or any(c in option for c in " '\"\\$;"):
            raise ValueError("%s: option %r cannot pass through U-Boot's console" %
                             (scenario.name, option))
    return " ".join(scenario.options)
