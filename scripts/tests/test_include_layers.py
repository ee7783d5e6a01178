import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import include_layers  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def tree(files):
    """A temporary source tree: {relative path: include targets}."""
    root = tempfile.TemporaryDirectory()
    for path, targets in files.items():
        full = os.path.join(root.name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as source:
            source.write("#pragma once\n")
            for target in targets:
                source.write(f'#include "{target}"\n')
            source.write("#include <cstdio>\n")
    return root


class IncludeLayers(unittest.TestCase):
    def test_repository_points_down_without_cycles(self):
        self.assertEqual(include_layers.check(REPO), [])

    def test_upward_includes_are_reported(self):
        cases = [
            ("base/memory.h", "driver/driver.h"),
            ("base/memory.h", "devicepath/device_path.h"),
            ("devicepath/device_path.h", "driver/driver.h"),
            ("uefi/guid.h", "base/memory.h"),
            ("driver/driver.h", "sim/firmware.h"),
            ("driver/driver.h", "platform/gcd_map.h"),
            ("platform/gcd_map.h", "sim/firmware.h"),
            ("platform/gcd_map.h", "qemu/harness/run_log.h"),
            ("platform/gcd_presets.cpp", "tools/dxesim.h"),
        ]
        for source, target in cases:
            with self.subTest(source=source, target=target):
                root = tree({source: [target], target: []})
                with root:
                    problems = include_layers.check(root.name)
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(f"{source} includes {target}", problems[0])

    def test_the_two_firmwares_and_the_tools_keep_apart(self):
        cases = [
            ("sim/firmware.h", "qemu/harness/run_log.h", "sim/ never includes qemu/"),
            ("qemu/harness/report.cpp", "sim/call_log.h", "qemu/harness/ never includes sim/"),
            ("tools/dxesim.cpp", "qemu/harness/scenario_options.h",
             "tools/ never includes qemu/"),
        ]
        for source, target, reason in cases:
            with self.subTest(source=source, target=target):
                root = tree({source: [target], target: []})
                with root:
                    problems = include_layers.check(root.name)
                self.assertEqual(problems, [f"{source} includes {target}: {reason}"])
        # Below them and beside them: the driver's layers, and the tests,
        # which hold the two firmwares side by side.
        files = {
            "qemu/harness/report.cpp": ["driver/driver.h", "qemu/harness/run_log.h"],
            "qemu/harness/run_log.h": [],
            "driver/driver.h": [],
            "sim/firmware.h": ["driver/driver.h"],
            "tools/dxesim.cpp": ["sim/firmware.h"],
            "tests/qemu/harness_test.cpp": ["qemu/harness/report.cpp", "sim/firmware.h"],
        }
        root = tree(files)
        with root:
            self.assertEqual(include_layers.check(root.name), [])

    def test_downward_and_upper_layer_includes_pass(self):
        files = {
            "uefi/status.h": ["uefi/base_types.h"],
            "uefi/base_types.h": [],
            "base/memory.h": ["uefi/status.h"],
            "devicepath/device_path.h": ["base/memory.h", "uefi/status.h"],
            "driver/driver.h": ["devicepath/device_path.h"],
            "sim/firmware.h": ["driver/driver.h", "tools/text_format.h"],
            "tools/text_format.h": ["sim/firmware_base.h"],
            "sim/firmware_base.h": [],
        }
        root = tree(files)
        with root:
            self.assertEqual(include_layers.check(root.name), [])

    def test_the_platform_sits_between_the_driver_and_both_firmwares(self):
        files = {
            "driver/driver.h": ["devicepath/device_path.h"],
            "devicepath/device_path.h": [],
            "platform/gcd_map.h": ["driver/driver.h"],
            "platform/gcd_presets.cpp": ["platform/gcd_map.h", "devicepath/device_path.h"],
            "sim/gcd.h": ["platform/gcd_map.h"],
            "qemu/harness/dxe_services.cpp": ["platform/gcd_presets.cpp"],
            "tools/dxesim.cpp": ["platform/gcd_presets.cpp"],
            "tests/platform/gcd_map_test.cpp": ["platform/gcd_map.h"],
            "fuzz/driver_entry.cpp": ["platform/gcd_map.h"],
        }
        root = tree(files)
        with root:
            self.assertEqual(include_layers.check(root.name), [])

    def test_cycles_are_reported(self):
        cases = {
            "self": {"sim/a.h": ["sim/a.h"]},
            "two files": {"sim/a.h": ["sim/b.h"], "sim/b.h": ["sim/a.h"]},
            "three files across layers": {
                "tools/a.h": ["sim/b.h"],
                "sim/b.h": ["tests/c.h"],
                "tests/c.h": ["tools/a.h"],
            },
        }
        for name, files in cases.items():
            with self.subTest(name):
                root = tree(files)
                with root:
                    problems = include_layers.check(root.name)
                self.assertEqual(len(problems), 1, problems)
                self.assertTrue(problems[0].startswith("include cycle: "), problems[0])
                for path in files:
                    self.assertIn(path, problems[0])

    def test_an_upward_include_counts_even_before_its_file_exists(self):
        root = tree({"base/memory.h": ["driver/not_yet.h"], "driver/driver.h": []})
        with root:
            problems = include_layers.check(root.name)
        self.assertEqual(problems, ["base/memory.h includes driver/not_yet.h: "
                                    "base/ may not include that layer"])


if __name__ == "__main__":
    unittest.main()
