"""Random scenarios: valid option lists drawn from dxesim's whole option
grammar, each run in both firmwares like the fixed ones.

A draw is a function of the seed alone, so `qemu/run --random N --seed S`
draws the same N scenarios again. A Setup file a draw uses is named after
its contents (s<size><fill>.bin), so an option list names its files and can
be run again by hand with `qemu/run --options '...'`.
"""

import random
import re

from . import platform_table, scenarios

# Error statuses a fault may give, by name; a number is drawn too.
FAULT_STATUSES = ("EFI_DEVICE_ERROR", "EFI_NOT_FOUND", "EFI_UNSUPPORTED",
                  "EFI_INVALID_PARAMETER", "EFI_BUFFER_TOO_SMALL", "EFI_ACCESS_DENIED",
                  "EFI_OUT_OF_RESOURCES", "EFI_NOT_READY", "EFI_ALREADY_STARTED")
# The TPLs the PCI I/O event may run its installs at: above TPL_NOTIFY the
# installs themselves break the TPL rules, which is the platform's fault,
# not the driver's.
PCI_IO_TPLS = ("application", "callback", "notify", "4", "5", "7", "8", "9", "12", "16", "0x10")
# The services a --fail-call is drawn for: those the driver and the
# platform's scenarios call through the logged tables, where a fault can
# change the run (any listed service is valid; the rest are never called).
FAULT_SERVICES = ("AddMemorySpace", "AllocateMemorySpace", "AllocatePool", "CloseEvent",
                  "CreateEvent", "CreateEventEx", "DisablePorts", "FreeMemorySpace", "FreePool",
                  "Get16", "Get32", "Get64", "Get8", "GetBool", "GetMemorySpaceDescriptor",
                  "GetPtr", "GetSize", "GetVariable", "InstallMultipleProtocolInterfaces",
                  "InstallProtocolInterface", "LocateProtocol", "RaiseTPL",
                  "RegisterProtocolNotify", "ReinstallProtocolInterface", "RemoveMemorySpace",
                  "ReportStatusCode", "RestoreTPL", "SetMemorySpaceAttributes", "SetSku",
                  "SetVariable", "SignalEvent", "UninstallProtocolInterface")
# More calls of one service than a boot makes (AllocatePool: about 30).
MAX_FAULT_CALL = 32

SETUP_FILE = re.compile(r"s(\d{4})([0-9a-f]{2})\.bin")


def setup_file_name(size, fill):
    return "s%04d%02x.bin" % (size, fill)


def setup_file_bytes(name):
    """The contents a Setup file's name stands for, or None for another name."""
    found = SETUP_FILE.fullmatch(name)
    if found is None:
        return None
    size, fill = int(found.group(1)), int(found.group(2), 16)
    return bytes((fill ^ index) & 0xFF for index in range(size))


def _number(rng, value):
    """value in one of the forms dxesim reads: decimal, hex or octal."""
    form = rng.randrange(4)
    if form == 1:
        return "0x%X" % value
    if form == 2 and value != 0:
        return "0%o" % value
    return str(value)


class Draw:
    """One scenario's options under construction: a list of option units,
    each an option with its value, or a flag."""

    def __init__(self, rng, table):
        self.rng = rng
        self.table = table
        self.units = []
        self.files = []

    def add(self, option, value=None):
        if value is None:
            self.units.append((option,))
        elif self.rng.random() < 0.2:
            self.units.append(("%s=%s" % (option, value),))
        else:
            self.units.append((option, value))

    def options(self):
        self.rng.shuffle(self.units)
        return tuple(word for unit in self.units for word in unit)


def _board(draw):
    roll = draw.rng.random()
    if roll < 0.1:
        draw.add("--board", "Pelquin")
    elif roll < 0.15:
        letters = "abcdefghijklmnopqrstuvwxyzKELVRA0123456789-_"
        draw.add("--board", "".join(draw.rng.choice(letters)
                                    for _ in range(draw.rng.randint(1, 64))))
    elif roll < 0.2:
        draw.add("--board", "Kelvra")


def setup_sizes(setup):
    """Sizes around what the driver reads (the USB enable byte, the default
    size) and past its buffer, for the table's Setup defaults."""
    usb, default = setup["usb_enable_offset"], setup["default_size"]
    return tuple(sorted({0, 1, 100, usb - 1, usb, usb + 1, usb + 2, default - 1, default,
                         default + 1, 700, 1024, 4096}))


def _protocols(draw):
    # The protocols the platform installs, as --without and --late name them.
    for protocol in draw.table["protocols"]:
        roll = draw.rng.random()
        if roll < 0.1:
            draw.add("--without", protocol)
        elif roll < 0.22:
            draw.add("--late", protocol)


def _setup(draw):
    rng = draw.rng
    roll = rng.random()
    if roll < 0.08:
        draw.add("--no-setup")
        return
    setup = draw.table["setup"]
    size = setup["default_size"]
    if roll < 0.35:
        size = rng.choice(setup_sizes(setup))
        name = setup_file_name(size, rng.randrange(256))
        draw.add("--setup", name)
        draw.files.append(name)
    for _ in range(rng.choice((0, 0, 1, 1, 2, 3)) if size else 0):
        usb = setup["usb_enable_offset"]
        offset = usb if size > usb and rng.random() < 0.6 else rng.randrange(size)
        value = rng.choice((0, 1, 2, 0xFF, rng.randrange(256)))
        draw.add("--setup-byte", "%s=%s" % (_number(rng, offset), _number(rng, value)))


def _gcd(draw, window_bases):
    rng = draw.rng
    for _ in range(rng.choice((0, 0, 0, 1, 2, 3))):
        # A GCD type by the name the option takes, or by its number.
        names = draw.table["gcd_types"]
        kind = rng.randrange(len(names))
        text = names[kind] if rng.random() < 0.7 else str(kind)
        draw.add("--gcd-preset-type", "%s=%s" % (_number(rng, rng.choice(window_bases)), text))
    for _ in range(rng.choice((0, 0, 0, 1, 2))):
        draw.add("--gcd-preset-owned", _number(rng, rng.choice(window_bases)))
    if rng.random() < 0.15:
        draw.add("--gcd-hole-no-uc")
    if rng.random() < 0.05:
        draw.add("--no-dxe-services")


def _faults(draw):
    rng = draw.rng
    if rng.random() < 0.2:
        draw.add("--fail-alloc", _number(rng, rng.randint(1, MAX_FAULT_CALL)))
    services = FAULT_SERVICES
    for _ in range(rng.choice((0, 0, 1, 1, 2))):
        service = rng.choice(services)
        n = rng.randint(1, 3) if rng.random() < 0.6 else rng.randint(1, MAX_FAULT_CALL)
        fault = "%s:%s" % (service, _number(rng, n))
        roll = rng.random()
        if roll < 0.4:
            fault += ":" + rng.choice(FAULT_STATUSES)
        elif roll < 0.5:
            fault += ":0x%X" % (0x8000000000000000 | rng.randint(1, 40))
        draw.add("--fail-call", fault)


def _pci_io(draw):
    rng = draw.rng
    roll = rng.random()
    if roll < 0.2:
        draw.add("--pci-io-reinstall")
    elif roll < 0.4:
        most = draw.table["max_pci_io_instances"]
        count = rng.randint(1, min(4, most)) if rng.random() < 0.8 else rng.randint(1, most)
        draw.add("--pci-io-multiple", _number(rng, count))
    if rng.random() < 0.35:
        draw.add("--pci-io-tpl", rng.choice(PCI_IO_TPLS))


def draw_scenarios(count, seed, window_bases, table=None):
    """count scenarios drawn from seed; window_bases are the driver's MMIO
    window bases, the only values the GCD presets take; table: the platform's
    (the build's by default)."""
    table = platform_table.from_build() if table is None else table
    rng = random.Random(seed)
    drawn = []
    width = len(str(count - 1)) if count > 1 else 1
    for index in range(count):
        draw = Draw(rng, table)
        for part in (_board, _protocols, _setup, _faults, _pci_io):
            part(draw)
        _gcd(draw, window_bases)
        options = draw.options()
        drawn.append(scenarios.Scenario("random-%0*d" % (width, index), options,
                                        tuple(sorted(set(draw.files))),
                                        "seed %d, draw %d" % (seed, index)))
    return drawn


def by_hand(text):
    """The scenario of an option list given by hand, with the data files it
    names; raises ValueError for a file that is none of the known ones."""
    options = tuple(text.split())
    files = []
    for index, option in enumerate(options):
        name = None
        if option == "--setup" and index + 1 < len(options):
            name = options[index + 1]
        elif option.startswith("--setup="):
            name = option[len("--setup="):]
        if name is None:
            continue
        if name not in scenarios.DATA_FILES and setup_file_bytes(name) is None:
            raise ValueError("no data file %s (the fixed ones, or s<size><fill>.bin)" % name)
        files.append(name)
    return scenarios.Scenario("options", options, tuple(sorted(set(files))), "given by hand")


def file_bytes(name):
    """A data file's contents: a fixed scenario's or a drawn one's."""
    if name in scenarios.DATA_FILES:
        return scenarios.DATA_FILES[name]
    return setup_file_bytes(name)
