"""The comparison of two reports, on pairs made from one boot recorded at two
sets of addresses (as dxesim and U-Boot give them) with one fault put in."""

import copy
import json
import os
import re
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))

from runner import compare  # noqa: E402


class Layout:
    """Where one firmware puts things."""

    def __init__(self, image, pool, stack, handles, reuse_freed=False):
        self.image = image
        self.pool = pool
        self.stack = stack
        self.handles = handles
        self.reuse_freed = reuse_freed


SIM = Layout(image=0x7F0000000000, pool=0x600000000000, stack=0x7FFC00000000,
             handles=0x500000000000)
UBOOT = Layout(image=0x1E6A0000, pool=0x1D000000, stack=0x1FF00000, handles=0x1E000000,
               reuse_freed=True)
PCI_IO_NOTIFY = 0x325E
READY_NOTIFY = 0x32F2


def arg(value, **extra):
    return dict({"value": value}, **extra)


def call(service, args, outputs=(), status=0, phase="entry", tpl=4):
    return {"service": service, "phase": phase, "tpl": tpl, "depth": 0,
            "args": list(args), "outputs": list(outputs), "status": status}


def boot(at, mask_a=0x3F, window_attributes=0x8000000000000001):
    """A short boot as the driver makes it: a lookup, a pool block that it
    frees and one it keeps, the Setup variable, an event it closes, a GCD
    window, a DisablePorts call and a controller record."""
    image = at.image
    pcd = at.handles + 0x100
    port_disable = at.handles + 0x200
    board_name = at.handles + 0x300
    scratch = at.pool + 0x40
    # A firmware that hands a freed block out again puts the record there.
    record = scratch if at.reuse_freed else at.pool + 0x100
    policy = at.pool + 0x400
    event = at.handles + 0x900
    calls = [
        call("LocateProtocol", [arg(image + 0x5000, guid="gPcdProtocolGuid"), arg(0),
                                arg(at.stack + 0x10)], [pcd]),
        call("GetPtr", [arg(1)], status=board_name),
        call("AllocatePool", [arg(4), arg(165), arg(at.stack + 0x20)], [policy]),
        call("AllocatePool", [arg(4), arg(32), arg(at.stack + 0x20)], [scratch]),
        call("GetVariable", [arg(image + 0x5100, text="Setup"),
                             arg(image + 0x5110, guid="gSetupVariableGuid"), arg(0), arg(613),
                             arg(scratch)], [613]),
        call("FreePool", [arg(scratch)]),
        call("AllocatePool", [arg(4), arg(24), arg(at.stack + 0x20)], [record]),
        call("CreateEvent", [arg(0x200), arg(8), arg(image + PCI_IO_NOTIFY), arg(0),
                             arg(image + 0x6010)], [event]),
        call("LocateProtocol", [arg(image + 0x5020, guid="gPortDisableProtocolGuid"), arg(0),
                                arg(at.stack + 0x10)], [port_disable]),
        call("DisablePorts", [arg(port_disable), arg(0), arg(mask_a), arg(0)]),
        call("AddMemorySpace", [arg(3), arg(0xFEDC7000), arg(0x1000),
                                arg(0x800000000000100D)]),
        call("SetMemorySpaceAttributes", [arg(0xFEDC7000), arg(0x1000),
                                          arg(window_attributes)]),
        call("CloseEvent", [arg(event)], phase="install PCI I/O", tpl=8),
    ]
    return {
        "image": {"base": image, "size": 0x7000, "handle": at.handles + 0x10},
        "board": "Kelvra",
        "setup": 613,
        "phases": ["entry", "install PCI I/O"],
        "entry": {"status": "EFI_SUCCESS", "value": 0},
        "status_codes": [{"type": 1, "value": 0x61008, "instance": 0, "caller_id": None,
                          "data": None}],
        "events": [{"serial": 1, "type": 0x200, "tpl": 8,
                    "notify": {"address": image + PCI_IO_NOTIFY, "image_offset": PCI_IO_NOTIFY},
                    "context": 0, "group": None, "closed": True,
                    "created_during": "entry", "closed_during": "install PCI I/O"}],
        "registrations": [],
        "dispatches": [{"event": 1, "tpl": 8, "during": "install PCI I/O",
                        "notify": {"address": image + PCI_IO_NOTIFY,
                                   "image_offset": PCI_IO_NOTIFY}}],
        "policy": {"allocated": True, "address": policy, "live": True, "byte_16": 0,
                   "port_enable": [0, 0, 0, 0, 0, 0, 1, 1], "default_policy": 0},
        "disable_ports": [{"this": port_disable, "reserved": 0, "mask_a": mask_a, "mask_b": 0}],
        "gcd_windows": [{"row": 1, "base": 0xFEDC7000, "length": 0x1000,
                         "type": "MemoryMappedIo", "attributes": window_attributes,
                         "owner": "driver image", "whole": True}],
        "controller_list": {"installed": True, "written": True, "controller_count": 1,
                            "list": record,
                            "records": [{"address": record, "kind": 64, "reserved": 0,
                                         "device_path": policy + 0x10,
                                         "device_path_hex": "7F FF 04 00"}]},
        "pool": {"blocks": [{"address": policy, "size": 165, "serial": 1, "role": "policy record"},
                            {"address": record, "size": 24, "serial": 3 if at.reuse_freed else 7,
                             "role": "controller record 0"}]},
        "call_log": calls,
    }


EFI_NOT_FOUND = 0x800000000000000E
EFI_UNSUPPORTED = 0x8000000000000003
EFI_WARN_BUFFER_TOO_SMALL = 4


def with_platform_calls(report, at):
    """The boot with the platform's own PCI I/O installs after it, through
    the table: two instances installed at once, then the first reinstalled.
    Their GUIDs and interfaces are the firmware's, outside the image."""
    guid = at.handles + 0xA00
    first, second, third = at.handles + 0xB00, at.handles + 0xB10, at.handles + 0xB20
    handle = at.handles + 0xC00
    phase = "install 2 PCI I/O at once"
    report["call_log"] += [
        call("InstallMultipleProtocolInterfaces",
             [arg(at.stack + 0x30), arg(guid, guid="gEfiPciIoProtocolGuid"), arg(first),
              arg(guid, guid="gEfiPciIoProtocolGuid"), arg(second)], [handle], phase=phase),
        call("ReinstallProtocolInterface",
             [arg(handle), arg(guid, guid="gEfiPciIoProtocolGuid"), arg(first), arg(third)],
             phase=phase),
    ]
    return report


def unknown_service(index):
    """The call renamed to a service the comparison has no table row for."""
    def edit(report):
        report["call_log"][index]["service"] = "PlatformHook"
    return edit


def changed(report, edit):
    report = copy.deepcopy(report)
    edit(report)
    return report


def set_call(index, field, value, position=0):
    def edit(report):
        target = report["call_log"][index]
        if field == "args":
            target["args"][position]["value"] = value
        else:
            target[field][position] = value
    return edit


def annotate(report):
    """The call log as a recorder may write it: each pointer argument marked,
    with its image offset, and each output as an object."""
    base = report["image"]["base"]
    for entry in report["call_log"]:
        for argument in entry["args"]:
            if argument["value"] > 0xFFFFFFFF or base <= argument["value"] < base + 0x7000:
                argument["pointer"] = True
            if base <= argument["value"] < base + 0x7000:
                argument["image_offset"] = argument["value"] - base
        entry["outputs"] = [{"value": value, "pointer": True} for value in entry["outputs"]]


class CompareTest(unittest.TestCase):
    def paths(self, dxesim, uboot, exceptions=()):
        differences, _ = compare.compare(dxesim, uboot, exceptions)
        return [d.path for d in differences]

    def test_the_same_boot_at_other_addresses_agrees(self):
        self.assertEqual(self.paths(boot(SIM), boot(UBOOT)), [])
        self.assertEqual(self.paths(boot(UBOOT), boot(SIM)), [])

    def test_each_fault_is_found_where_it_is(self):
        uboot = boot(UBOOT)
        cases = [
            ("a changed mask", boot(SIM, mask_a=0x3E), boot(UBOOT),
             ["disable_ports[0].mask_a", "call_log[9].args[2].value"]),
            ("a changed window attribute", boot(SIM), boot(UBOOT, window_attributes=0x1),
             ["gcd_windows[0].attributes", "call_log[11].args[2].value"]),
            ("a free inside the block", boot(SIM),
             changed(uboot, set_call(5, "args", UBOOT.pool + 0x48)),
             ["call_log[5].args[0].value"]),
            ("DisablePorts on another interface than the lookup gave", boot(SIM),
             changed(uboot, set_call(9, "args", UBOOT.handles + 0x100)),
             ["call_log[9].args[0].value"]),
            ("a lookup that gives a new interface where the other gives the same", boot(SIM),
             changed(uboot, set_call(8, "outputs", UBOOT.handles + 0x100)),
             ["disable_ports[0].this", "call_log[8].outputs[0]", "call_log[9].args[0].value"]),
            ("a pointer that is nothing known", boot(SIM),
             changed(uboot, set_call(7, "args", 0x12345678, position=3)),
             ["call_log[7].args[3].value"]),
            ("a pointer read through that names nothing, on both sides",
             changed(boot(SIM), set_call(5, "args", SIM.stack + 0x80)),
             changed(uboot, set_call(5, "args", UBOOT.stack + 0x80)),
             ["call_log[5].args[0].value"]),
            ("the notify function at another image offset", boot(SIM),
             changed(uboot, set_call(7, "args", UBOOT.image + READY_NOTIFY, position=2)),
             ["call_log[7].args[2].value"]),
            ("a GUID that differs", boot(SIM),
             changed(uboot, lambda r: r["call_log"][0]["args"][0].update(guid="gOther")),
             ["call_log[0].args[0].guid"]),
            ("the policy record elsewhere", boot(SIM),
             changed(uboot, lambda r: r["policy"].update(address=UBOOT.pool + 0x40)),
             ["policy.address"]),
            ("other path bytes", boot(SIM),
             changed(uboot, lambda r: r["controller_list"]["records"][0].update(
                 device_path_hex="7F 01 04 00")),
             ["controller_list.records[0].device_path_hex"]),
            ("a path into another block", boot(SIM),
             changed(uboot, lambda r: r["controller_list"]["records"][0].update(
                 device_path=UBOOT.pool + 0x50)),
             ["controller_list.records[0].device_path"]),
            ("a true where a 1 was", boot(SIM),
             changed(uboot, lambda r: r["gcd_windows"][0].update(whole=1)),
             ["gcd_windows[0].whole"]),
            ("a section missing", boot(SIM), changed(uboot, lambda r: r.pop("dispatches")),
             ["dispatches"]),
            ("a section only one side has", boot(SIM),
             changed(uboot, lambda r: r.update(injected_faults=[])), ["injected_faults"]),
            ("a call missing", boot(SIM), changed(uboot, lambda r: r["call_log"].pop()),
             ["call_log[12]"]),
            ("a service the table does not know, given another value",
             changed(boot(SIM), unknown_service(9)),
             changed(changed(uboot, unknown_service(9)), set_call(9, "args", 0x3E, position=2)),
             ["call_log[9].service", "call_log[9].args[2].value"]),
            ("a service the table does not know, given another object",
             changed(boot(SIM), unknown_service(9)),
             changed(changed(uboot, unknown_service(9)),
                     set_call(9, "args", UBOOT.handles + 0x100)),
             ["call_log[9].service", "call_log[9].args[0].value"]),
            ("a call at another TPL", boot(SIM),
             changed(uboot, lambda r: r["call_log"][12].update(tpl=16)), ["call_log[12].tpl"]),
            ("another error status", changed(boot(SIM), lambda r: r["call_log"][0].update(
                status=EFI_NOT_FOUND)),
             changed(uboot, lambda r: r["call_log"][0].update(status=EFI_UNSUPPORTED)),
             ["call_log[0].status"]),
            ("a warning where the other succeeds", boot(SIM),
             changed(uboot, lambda r: r["call_log"][4].update(status=EFI_WARN_BUFFER_TOO_SMALL)),
             ["call_log[4].status"]),
            ("RaiseTPL giving another old TPL",
             changed(boot(SIM), lambda r: r["call_log"].append(call("RaiseTPL", [arg(16)],
                                                                    status=4))),
             changed(uboot, lambda r: r["call_log"].append(call("RaiseTPL", [arg(16)],
                                                                 status=8))),
             ["call_log[13].status"]),
        ]
        for name, dxesim, other, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.paths(dxesim, other), expected)

    def test_platform_calls_are_compared_by_what_they_pass(self):
        sim, uboot = with_platform_calls(boot(SIM), SIM), with_platform_calls(boot(UBOOT), UBOOT)
        self.assertEqual(self.paths(sim, uboot), [])
        multiple, reinstall = 13, 14
        cases = [
            ("another GUID in a later pair", changed(uboot, lambda r: r["call_log"][multiple][
                "args"][3].update(guid="gOther")),
             ["call_log[13].args[3].guid"]),
            ("a later pair's interface the same as the first's",
             changed(uboot, set_call(multiple, "args", UBOOT.handles + 0xB00, position=4)),
             ["call_log[13].args[4].value"]),
            ("a reinstall of another interface than was installed",
             changed(uboot, set_call(reinstall, "args", UBOOT.handles + 0xB10, position=2)),
             ["call_log[14].args[2].value"]),
            ("a reinstall on another handle than the install made",
             changed(uboot, set_call(reinstall, "args", UBOOT.handles + 0xC10)),
             ["call_log[14].args[0].value"]),
            ("a GUID inside the image on one side only",
             changed(uboot, set_call(reinstall, "args", UBOOT.image + 0x5000, position=1)),
             ["call_log[14].args[1].value"]),
        ]
        for name, other, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.paths(sim, other), expected)

    def test_what_a_closed_event_leaves_may_be_made_again(self):
        """A registration, gone with its closed event: U-Boot may make the
        next handle at its address; while the event is open it may not."""
        def with_registration(at, handle, close=True):
            report = boot(at)
            event = at.handles + 0x900
            report["call_log"].insert(8, call("RegisterProtocolNotify", [
                arg(at.image + 0x5030, guid="gEfiPciIoProtocolGuid"), arg(event),
                arg(at.image + 0x6020)], [at.handles + 0xD00]))
            if not close:
                report["call_log"].pop()  # the CloseEvent
            report["call_log"].append(call(
                "InstallProtocolInterface", [arg(at.stack + 0x40),
                                             arg(at.handles + 0xA00, guid="gEfiPciIoProtocolGuid"),
                                             arg(0), arg(at.handles + 0xB00)], [handle],
                phase="install PCI I/O"))
            return report
        reused = UBOOT.handles + 0xD00
        self.assertEqual(self.paths(with_registration(SIM, SIM.handles + 0xE00),
                                    with_registration(UBOOT, reused)), [])
        self.assertEqual(self.paths(with_registration(SIM, SIM.handles + 0xE00, close=False),
                                    with_registration(UBOOT, reused, close=False)),
                         ["call_log[13].outputs[0]"])

    def test_what_differs_by_nature_is_not_a_difference(self):
        uboot = boot(UBOOT)
        cases = [
            ("the notify address outside its image offset",
             changed(uboot, lambda r: r["events"][0]["notify"].update(address=1))),
            ("the pool's own serial numbers",
             changed(uboot, lambda r: r["pool"]["blocks"][0].update(serial=99))),
            ("each side's own findings, checked apart",
             changed(uboot, lambda r: r.update(errors=["a finding"]))),
            ("caller storage elsewhere on the stack", changed(uboot, set_call(0, "args", 0x4242,
                                                                           position=2))),
            ("pool blocks listed in another order",
             changed(uboot, lambda r: r["pool"]["blocks"].reverse())),
            ("a recorder's own notes on arguments, outputs as objects",
             changed(uboot, annotate)),
        ]
        for name, other in cases:
            with self.subTest(name):
                self.assertEqual(self.paths(boot(SIM), other), [])

    def test_an_exception_excuses_only_its_field_and_values(self):
        rule = compare.NamedException("notify-tpl-raised", r"dispatches\[\d+\]\.tpl",
                                  lambda dxesim, uboot: dxesim == 8 and uboot == 16,
                                  "the harness raises the TPL around the boot event")
        raised = changed(boot(UBOOT), lambda r: r["dispatches"][0].update(tpl=16))
        differences, excused = compare.compare(boot(SIM), raised, (rule,))
        self.assertEqual(differences, [])
        self.assertEqual([(d.path, name) for d, name in excused],
                         [("dispatches[0].tpl", "notify-tpl-raised")])
        cases = [
            ("the same change in another field",
             changed(boot(UBOOT), lambda r: r["events"][0].update(tpl=16)), ["events[0].tpl"]),
            ("another value in its field",
             changed(boot(UBOOT), lambda r: r["dispatches"][0].update(tpl=31)),
             ["dispatches[0].tpl"]),
            ("a fault beside an excused difference",
             changed(raised, lambda r: r["disable_ports"][0].update(mask_a=0)),
             ["disable_ports[0].mask_a"]),
        ]
        for name, other, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.paths(boot(SIM), other, (rule,)), expected)

    def test_exceptions_in_force_are_listed_in_the_harness_doc_and_narrow(self):
        doc_path = os.path.join(os.path.dirname(os.path.dirname(HERE)), "docs",
                                "uboot-harness.md")
        with open(doc_path) as source:
            doc = source.read()
        if not compare.EXCEPTIONS:
            self.assertIn("None is in force", doc)
        for rule in compare.EXCEPTIONS:
            with self.subTest(rule.name):
                self.assertIn("`%s`" % rule.name, doc)
                self.assertIn(rule.reason, doc)
                self.assertNotIn(rule.path.pattern, (".*", ".+", ""))
                self.assertNotIn("None is in force", doc)
                self.assertEqual(compare.compare(boot(SIM), boot(UBOOT))[1], [])

    def test_a_service_missing_from_the_table_is_an_error(self):
        without = {name: readings for name, readings in compare.services_from_build().items()
                   if name != "DisablePorts"}
        cases = [
            ("a name the service list lacks", changed(boot(SIM), unknown_service(9)),
             changed(boot(UBOOT), unknown_service(9)), None),
            ("a listed service the table lacks", boot(SIM), boot(UBOOT), without),
        ]
        for name, dxesim, uboot, services in cases:
            with self.subTest(name):
                differences, _ = compare.compare(dxesim, uboot, services=services)
                self.assertEqual([d.path for d in differences], ["call_log[9].service"])
                self.assertIn("not in the service table", differences[0].text())
        with self.assertRaisesRegex(RuntimeError, "platform table .*missing.json"):
            compare.load_services(os.path.join(HERE, "missing.json"))
        # A kind the comparison has no reading for is refused, not guessed.
        with tempfile.NamedTemporaryFile("w", suffix=".json") as table:
            json.dump({"services": [{"name": "FreePool", "args": [
                {"name": "Buffer", "kind": "handle", "align": 8, "null": "refused"}]}]}, table)
            table.flush()
            with self.assertRaisesRegex(RuntimeError, "not the build's table"):
                compare.load_services(table.name)

    def test_the_table_is_the_service_list_read_by_kind(self):
        services = compare.services_from_build()
        with open(os.path.join(ROOT, "platform", "service_list.h")) as source:
            code = "".join(line for line in source if not line.startswith("//"))
        listed = re.findall(r'X\(\w+, "([^"]+)"\)', code)
        self.assertEqual(list(services), listed)
        # Every service the harness wraps is a listed one, named by its enumerator.
        enumerators = re.findall(r'X\((\w+), "[^"]+"\)', code)
        logged = []
        harness = os.path.join(ROOT, "qemu", "harness")
        for name in sorted(os.listdir(harness)):
            if name.endswith(".cpp"):
                with open(os.path.join(harness, name)) as source:
                    logged += re.findall(r'Begin\(platform::Service::(\w+)\)', source.read())
        self.assertGreater(len(logged), 15)
        self.assertEqual(sorted(set(logged) - set(enumerators)), [])
        for name in compare.MAKES + compare.GIVES + compare.RETURNS_OBJECT:
            self.assertIn(name, services)
        # A misspelt out parameter would leave it read as a pointer in.
        for name, outs in compare.OUT_PARAMETERS.items():
            for out in outs:
                with self.subTest(service=name, out=out):
                    self.assertIn("o", services[name].args)
                    self.assertEqual(services[name].args.count("o"), len(outs))
        cases = [
            ("AllocatePool", 1, "v"), ("AllocatePool", 2, "o"), ("FreePool", 0, "p"),
            ("CreateEvent", 1, "v"), ("CreateEvent", 2, "f"), ("CreateEvent", 3, "f"),
            ("SignalEvent", 0, "f"), ("LocateProtocol", 0, "g"), ("LocateProtocol", 1, "f"),
            ("GetVariable", 0, "p"), ("GetVariable", 3, "v"), ("GetVariable", 4, "o"),
            ("AllocateMemorySpace", 4, "v"), ("AllocateMemorySpace", 5, "f"),
            ("InstallProtocolInterface", 2, "v"), ("InstallProtocolInterface", 3, "f"),
            ("InstallMultipleProtocolInterfaces", 0, "o"),
            ("InstallMultipleProtocolInterfaces", 3, "g"),
            ("InstallMultipleProtocolInterfaces", 4, "f"), ("RaiseTPL", 1, "p"),
            ("DisablePorts", 0, "p"), ("DisablePorts", 2, "v"), ("Get8", 0, "v"),
        ]
        for service, index, reading in cases:
            with self.subTest(service=service, index=index):
                self.assertEqual(services[service].arg(index), reading)
        self.assertEqual([services[name].output for name in
                          ("AllocatePool", "LocateProtocol", "GetVariable")], ["new", "id", "p"])
        self.assertEqual([services[name].status for name in ("GetPtr", "RaiseTPL")], ["id", "v"])

    def test_difference_text_names_both_values(self):
        differences, _ = compare.compare(boot(SIM, mask_a=0x3E), boot(UBOOT))
        self.assertEqual(differences[0].text(), "disable_ports[0].mask_a: dxesim 62, uboot 63")
        missing, _ = compare.compare(boot(SIM), changed(boot(UBOOT), lambda r: r.pop("pool")))
        self.assertEqual(missing[0].text()[:40], "pool: dxesim {'blocks': [{'address': 'Al")
        self.assertTrue(missing[0].text().endswith("uboot (absent)"))


if __name__ == "__main__":
    unittest.main()
