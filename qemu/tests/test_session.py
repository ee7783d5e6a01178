"""The QEMU session and the whole runner against a stand-in for QEMU that
plays U-Boot's console and misbehaves on demand."""

import io
import json
import os
import sys
import tempfile
import time
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from runner import console, framing, main, random_scenarios, scenarios  # noqa: E402

FAKE_QEMU = os.path.join(HERE, "fake_qemu.py")
REPORT = {"entry": {"status": "EFI_SUCCESS", "value": 0}, "options": "@BOOTARGS@"}


class FakeMachine(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.report = os.path.join(self.scratch.name, "report.json")
        with open(self.report, "w") as out:
            json.dump(REPORT, out, indent=2)

    def tearDown(self):
        self.scratch.cleanup()

    def session(self, mode, timeout=10.0, options="--board Kelvra"):
        env = {"FAKE_QEMU_MODE": mode, "FAKE_QEMU_REPORT": self.report}
        with mock.patch.dict(os.environ, env):
            return console.run_session("disk.img", options, timeout, qemu=FAKE_QEMU,
                                       rom=FAKE_QEMU)


class SessionTest(FakeMachine):
    def test_report_is_read_and_load_options_reach_the_harness(self):
        result = self.session("report", options="--without awaited --setup-byte 510=0")
        self.assertIsNone(result.failure)
        document = framing.parse_report(result.log)
        self.assertEqual(document["options"], "--without awaited --setup-byte 510=0")
        self.assertEqual(document["entry"]["status"], "EFI_SUCCESS")

    def test_each_fault_fails_with_one_line_within_the_time_limit(self):
        cases = [
            # mode, timeout, what the failure says
            ("hang", 2.0, "timed out after bootefi"),
            ("silent", 2.0, "timed out waiting for U-Boot's autoboot"),
            ("return", 10.0, "returned to U-Boot instead of resetting; console ends: "
                             "## Application failed, r = 2"),
            ("no-file", 10.0, "fatload of BoardPolicyHarness.efi failed: "
                              "** Unable to read file BoardPolicyHarness.efi **"),
            ("no-done", 10.0, "before " + framing.DONE),
            ("crash", 10.0, "could not load PC BIOS"),
            ("no-reset", 20.0, "did not reset within"),
        ]
        for mode, timeout, expected in cases:
            with self.subTest(mode=mode), mock.patch.object(console, "RESET_GRACE", 1.0):
                started = time.monotonic()
                result = self.session(mode, timeout=timeout)
                took = time.monotonic() - started
                self.assertIsNotNone(result.failure)
                self.assertIn(expected, result.failure)
                self.assertNotIn("\n", result.failure)
                self.assertLess(took, timeout + 3.0)

    def test_missing_qemu_or_firmware_fails_at_once(self):
        result = console.run_session("disk.img", "", 10.0, qemu="/nonexistent/qemu-system-x86_64")
        self.assertIn("not found", result.failure)
        result = console.run_session("disk.img", "", 10.0, qemu=FAKE_QEMU, rom="/nonexistent.rom")
        self.assertIn("U-Boot firmware /nonexistent.rom not found", result.failure)


class RunnerTest(FakeMachine):
    """qemu/run end to end, with the stand-in machine and a stand-in dxesim."""

    def run_main(self, mode, names, dxesim_report=None, timeout=10, dxesim_exit=0):
        files = {}
        for name in ("driver.efi", "harness.efi"):
            files[name] = os.path.join(self.scratch.name, name)
            with open(files[name], "wb") as out:
                out.write(b"MZ")
        dxesim = os.path.join(self.scratch.name, "dxesim")
        expected = os.path.join(self.scratch.name, "expected.json")
        with open(expected, "w") as out:
            json.dump(dxesim_report if dxesim_report is not None else REPORT, out)
        # Like the harness stand-in, it reports the options it was given
        # (those between --json and the image).
        with open(dxesim, "w") as out:
            out.write("#!%s\nimport sys\nreport = open(%r).read()\n"
                      "print(report.replace('@BOOTARGS@', ' '.join(sys.argv[2:-1])))\n"
                      "sys.exit(%d)\n" % (sys.executable, expected, dxesim_exit))
        os.chmod(dxesim, 0o755)
        argv = ["--no-build", "--qemu", FAKE_QEMU, "--rom", FAKE_QEMU, "--image",
                files["driver.efi"], "--harness", files["harness.efi"], "--dxesim", dxesim,
                "--logs", os.path.join(self.scratch.name, "logs"),
                "--timeout", str(timeout)] + names
        text = io.StringIO()
        with mock.patch.dict(os.environ, {"FAKE_QEMU_MODE": mode,
                                          "FAKE_QEMU_REPORT": self.report}):
            status = main.main(argv, out=text)
        return status, text.getvalue().splitlines()

    def test_reports_that_agree_pass(self):
        status, lines = self.run_main("report", ["kelvra-default", "no-setup"])
        self.assertEqual(status, 0, lines)
        self.assertEqual(lines[-1], "2 passed, 0 failed")
        self.assertTrue(lines[0].startswith("kelvra-default: agrees"), lines)
        self.assertTrue(lines[1].startswith("no-setup: agrees"), lines)

    def test_a_difference_fails_and_names_the_field(self):
        other = dict(REPORT, entry={"status": "EFI_NOT_FOUND", "value": 0x800000000000000E})
        status, lines = self.run_main("report", ["kelvra-default"], dxesim_report=other)
        self.assertEqual(status, 1)
        self.assertIn('entry.status: dxesim "EFI_NOT_FOUND", uboot "EFI_SUCCESS"', lines[0])
        self.assertEqual(lines[-1], "0 passed, 1 failed")

    def test_a_broken_machine_fails_every_scenario_it_runs(self):
        for mode, expected in (("garbled", "invalid JSON"), ("fail", "harness failed: LoadImage")):
            with self.subTest(mode=mode):
                status, lines = self.run_main(mode, ["kelvra-default", "other-board"])
                self.assertEqual(status, 1)
                self.assertEqual(lines[-1], "0 passed, 2 failed")
                for line in lines[:2]:
                    self.assertIn("FAILED: " + expected, line)

    def test_errors_recorded_on_either_side_fail_the_scenario(self):
        with_errors = dict(REPORT, errors=["FreePool of an unknown block 0x1234"])
        # dxesim exits 1 when it found errors; its report names them.
        for exit_status in (0, 1):
            status, lines = self.run_main("report", ["kelvra-default"], dxesim_report=with_errors,
                                          dxesim_exit=exit_status)
            self.assertEqual(status, 1)
            self.assertEqual(lines[0], "kelvra-default: FAILED: dxesim found errors: FreePool "
                                       "of an unknown block 0x1234")
        status, lines = self.run_main("report", ["kelvra-default"], dxesim_exit=1)
        self.assertIn("FAILED: dxesim exit 1 with no errors in its report", lines[0])
        status, lines = self.run_main("report", ["kelvra-default"], dxesim_exit=3)
        self.assertIn("FAILED: dxesim exit 3: no message", lines[0])
        with open(self.report, "w") as out:
            json.dump(with_errors, out)
        status, lines = self.run_main("report", ["kelvra-default"])
        self.assertEqual(status, 1)
        self.assertIn("FAILED: the harness recorded errors: FreePool of an unknown", lines[0])

    def test_a_fault_of_the_runner_fails_only_its_scenario(self):
        real = main.compare.compare
        def broken(dxesim, uboot, *rest):
            if uboot.get("options") == "--no-setup":
                raise KeyError("boom")
            return real(dxesim, uboot, *rest)
        with mock.patch.object(main.compare, "compare", broken):
            status, lines = self.run_main("report", ["kelvra-default", "no-setup"])
        self.assertEqual(status, 1)
        self.assertTrue(lines[0].startswith("kelvra-default: agrees"), lines)
        self.assertEqual(lines[1], "no-setup: FAILED: runner error: KeyError: 'boom'")
        self.assertEqual(lines[-1], "1 passed, 1 failed")

    def test_logs_of_an_earlier_run_are_not_left_behind(self):
        self.run_main("report", ["no-setup"])
        logs = os.path.join(self.scratch.name, "logs")
        self.assertTrue(os.path.exists(os.path.join(logs, "no-setup.uboot.json")))
        self.run_main("hang", ["no-setup"], timeout=1)
        self.assertFalse(os.path.exists(os.path.join(logs, "no-setup.uboot.json")))
        self.assertTrue(os.path.exists(os.path.join(logs, "no-setup.console.log")))

    def test_random_scenarios_print_their_seed_and_a_failure_its_options(self):
        with_windows = dict(REPORT, gcd_windows=[{"base": 0xFEDC2000}])
        status, lines = self.run_main("garbled", ["--random", "3", "--seed", "5"],
                                      dxesim_report=with_windows)
        self.assertEqual(status, 1)
        self.assertEqual(lines[0], "random scenarios: 3 from seed 5 (qemu/run --random 3 "
                                   "--seed 5 draws them again)")
        drawn = random_scenarios.draw_scenarios(3, 5, [0xFEDC2000])
        for index, scenario in enumerate(drawn):
            shown = " ".join(scenario.options)
            failure, options, again = lines[1 + 3 * index:4 + 3 * index]
            self.assertTrue(failure.startswith(scenario.name + ": FAILED: "), failure)
            self.assertEqual(options, "  options: " + (shown or "(none)"))
            self.assertEqual(again, "  again: qemu/run --options '%s'" % shown)
        self.assertEqual(lines[-1], "0 passed, 3 failed")

    def test_an_option_list_runs_by_hand(self):
        status, lines = self.run_main("report", ["--options", "--board Pelquin --no-setup"])
        self.assertEqual(status, 0, lines)
        self.assertTrue(lines[0].startswith("options: agrees"), lines)
        self.assertEqual(lines[-1], "1 passed, 0 failed")

    def test_ways_of_choosing_scenarios_exclude_each_other(self):
        cases = [["--random", "2", "no-setup"], ["--options", "--no-setup", "no-setup"],
                 ["--random", "2", "--options", "--no-setup"], ["--seed", "3"],
                 ["--random", "0"], ["--random", "2", "--seed", "-1"],
                 ["--options", "--setup unknown.bin"]]
        for argv in cases:
            with self.subTest(argv=argv), mock.patch("sys.stderr", io.StringIO()):
                with self.assertRaises(SystemExit):
                    main.parse_arguments(argv)

    def test_setup_failure_fails_each_scenario(self):
        text = io.StringIO()
        status = main.main(["--no-build", "--image", "/nonexistent/driver.efi", "--logs",
                            os.path.join(self.scratch.name, "logs"), "no-setup"], out=text)
        lines = text.getvalue().splitlines()
        self.assertEqual(status, 1)
        self.assertEqual(lines, ["no-setup: FAILED: driver image /nonexistent/driver.efi not found",
                                 "0 passed, 1 failed"])


class ScenarioTableTest(unittest.TestCase):
    def test_table_is_sound_and_options_pass_through_the_console(self):
        scenarios.check_table()
        names = [s.name for s in scenarios.SCENARIOS]
        self.assertEqual(len(names), len(set(names)))
        for scenario in scenarios.SCENARIOS:
            with self.subTest(scenario=scenario.name):
                options = scenarios.harness_options(scenario)
                self.assertEqual(options.split(), list(scenario.options))
                host = scenarios.dxesim_options(scenario, "/data")
                for name in scenario.files:
                    self.assertIn("/data/" + name, host)
                    self.assertNotIn("/", options)

    def test_an_option_that_would_break_the_command_line_is_refused(self):
        for option in ("a b", "it's", "$x", ""):
            bad = scenarios.Scenario("bad", ("--board", option), (), "")
            with self.subTest(option=option):
                with self.assertRaises(ValueError):
                    scenarios.harness_options(bad)


if __name__ == "__main__":
    unittest.main()
