"""The random draw: reproducible from its seed, valid as dxesim reads its
options, and reaching the whole option grammar."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from runner import compare, platform_table, random_scenarios, scenarios  # noqa: E402

BASES = (0xFEDC2000, 0xFEDC7000, 0xFEDD5000)
# Every option of dxesim's scenario grammar (dxesim --help).
GRAMMAR = ("--board", "--without", "--late", "--setup", "--setup-byte", "--no-setup",
           "--gcd-preset-type", "--gcd-preset-owned", "--gcd-hole-no-uc", "--no-dxe-services",
           "--fail-alloc", "--fail-call", "--pci-io-reinstall", "--pci-io-multiple",
           "--pci-io-tpl")
FLAGS = ("--no-setup", "--gcd-hole-no-uc", "--no-dxe-services", "--pci-io-reinstall")
SINGLE = ("--board", "--setup", "--fail-alloc", "--pci-io-multiple", "--pci-io-tpl")
TPLS = {"application": 4, "callback": 8, "notify": 16}


def units(options):
    """(option, value) pairs of an option list; value None for a flag."""
    pairs, words = [], list(options)
    while words:
        word = words.pop(0)
        if "=" in word and word.startswith("--"):
            option, value = word.split("=", 1)
        elif word in FLAGS:
            option, value = word, None
        else:
            option, value = word, words.pop(0)
        pairs.append((option, value))
    return pairs


def number(text):
    return int(text, 0) if not (len(text) > 1 and text[0] == "0" and text[1].isdigit()) \
        else int(text, 8)


class DrawTest(unittest.TestCase):
    def test_a_seed_draws_the_same_scenarios_again_and_another_seed_others(self):
        first = random_scenarios.draw_scenarios(50, 17, BASES)
        self.assertEqual(first, random_scenarios.draw_scenarios(50, 17, BASES))
        other = random_scenarios.draw_scenarios(50, 18, BASES)
        self.assertNotEqual([s.options for s in first], [s.options for s in other])
        self.assertEqual(len({s.name for s in first}), 50)

    def test_every_draw_is_a_valid_option_list(self):
        for scenario in random_scenarios.draw_scenarios(2000, 5, BASES):
            with self.subTest(options=" ".join(scenario.options)):
                self.check_valid(scenario)

    def check_valid(self, scenario):
        pairs = units(scenario.options)
        given = [option for option, _ in pairs]
        self.assertTrue(set(given) <= set(GRAMMAR))
        for option in SINGLE:
            self.assertLessEqual(given.count(option), 1, option)
        named = [value for option, value in pairs if option in ("--without", "--late")]
        self.assertEqual(len(named), len(set(named)), "a protocol both late and absent")
        self.assertFalse("--pci-io-reinstall" in given and "--pci-io-multiple" in given)
        setup = [value for option, value in pairs if option == "--setup"]
        if "--no-setup" in given:
            self.assertFalse(setup or "--setup-byte" in given)
        default = platform_table.from_build()["setup"]["default_size"]
        size = len(random_scenarios.setup_file_bytes(setup[0])) if setup else default
        self.assertEqual(list(scenario.files), setup)
        for option, value in pairs:
            if option == "--setup-byte":
                offset, byte = value.split("=")
                self.assertLess(number(offset), size)
                self.assertLessEqual(number(byte), 0xFF)
            elif option in ("--gcd-preset-owned", "--gcd-preset-type"):
                self.assertIn(number(value.split("=")[0]), BASES)
            elif option == "--fail-call":
                parts = value.split(":")
                self.assertIn(len(parts), (2, 3))
                self.assertIn(parts[0], compare.services_from_build())
                self.assertGreaterEqual(number(parts[1]), 1)
            elif option == "--pci-io-multiple":
                self.assertTrue(1 <= number(value) <= 64)
            elif option == "--pci-io-tpl":
                # Above TPL_NOTIFY the installs break the TPL rules themselves.
                self.assertLessEqual(TPLS.get(value) or number(value), 16)
        # It must pass through U-Boot's console as it stands.
        self.assertEqual(scenarios.harness_options(scenario).split(), list(scenario.options))

    def test_the_draws_follow_the_platform_table(self):
        table = dict(platform_table.from_build())
        self.assertEqual(table["setup"], {"default_size": 613, "usb_enable_offset": 510})
        self.assertEqual(len(table["protocols"]), 7)
        self.assertEqual(table["gcd_types"][0], "nonexistent")
        self.assertEqual(len(table["gcd_types"]), 7)
        # Another platform: the draws name its protocols and GCD types and
        # size its Setup files around its own defaults.
        table.update(protocols=["alpha", "beta"], max_pci_io_instances=3,
                     setup={"default_size": 40, "usb_enable_offset": 20},
                     gcd_types=["plain", "odd"])
        drawn = random_scenarios.draw_scenarios(400, 9, BASES, table)
        pairs = [pair for s in drawn for pair in units(s.options)]
        named = {value for option, value in pairs if option in ("--without", "--late")}
        self.assertEqual(named, {"alpha", "beta"})
        sizes = {len(random_scenarios.setup_file_bytes(value))
                 for option, value in pairs if option == "--setup"}
        self.assertTrue({19, 20, 21, 39, 40, 41} & sizes)
        self.assertFalse({509, 612, 613} & sizes)
        types = {value.split("=")[1] for option, value in pairs if option == "--gcd-preset-type"}
        self.assertEqual(types, {"plain", "odd", "0", "1"})
        counts = {number(value) for option, value in pairs if option == "--pci-io-multiple"}
        self.assertTrue(counts and counts <= {1, 2, 3}, counts)
        self.assertEqual(random_scenarios.setup_sizes(table["setup"]),
                         (0, 1, 19, 20, 21, 22, 39, 40, 41, 100, 700, 1024, 4096))

    def test_the_draws_reach_every_option_and_both_spellings(self):
        drawn = random_scenarios.draw_scenarios(300, 3, BASES)
        words = [word for s in drawn for word in s.options]
        for option in GRAMMAR:
            with self.subTest(option=option):
                self.assertIn(option, [o for s in drawn for o, _ in units(s.options)])
        self.assertTrue(any(word.startswith("--") and "=" in word for word in words))
        self.assertTrue(any(word.startswith("0x") for word in words))


class SetupFileTest(unittest.TestCase):
    def test_a_file_name_stands_for_its_contents(self):
        cases = [("s0000ff.bin", b""), ("s000300.bin", b"\x00\x01\x02"),
                 ("s000201.bin", b"\x01\x00")]
        for name, data in cases:
            with self.subTest(name=name):
                self.assertEqual(random_scenarios.setup_file_bytes(name), data)
        data = random_scenarios.setup_file_bytes(random_scenarios.setup_file_name(613, 0x5A))
        self.assertEqual((len(data), data[510]), (613, 0x5A ^ 0xFE))
        for name in ("setup.bin", "s0613.bin", "s06135a.txt", "S06135A.BIN"):
            self.assertIsNone(random_scenarios.setup_file_bytes(name), name)

    def test_an_option_list_by_hand_names_its_files(self):
        cases = [
            ("--board Pelquin  --no-setup", ("--board", "Pelquin", "--no-setup"), ()),
            ("--setup s061300.bin --setup-byte 510=0", None, ("s061300.bin",)),
            ("--setup=setup100.bin", None, ("setup100.bin",)),
        ]
        for text, options, files in cases:
            with self.subTest(text=text):
                scenario = random_scenarios.by_hand(text)
                self.assertEqual(scenario.options, options or tuple(text.split()))
                self.assertEqual(scenario.files, files)
                host = scenarios.dxesim_options(scenario, "/data")
                for name in files:
                    self.assertTrue(any(word.endswith("/data/" + name) for word in host), host)
        with self.assertRaises(ValueError):
            random_scenarios.by_hand("--setup nothing.bin")


if __name__ == "__main__":
    unittest.main()
