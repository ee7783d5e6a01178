"""qemu/run: every scenario in U-Boot under QEMU and in dxesim, compared."""

import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from . import compare, console, disk, framing, random_scenarios, scenarios

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(ROOT, "build")
BUILD_TARGETS = ("efi_image", "efi_harness", "dxesim", "platform_table_json")
DRIVER_FILE = "BoardPolicyDxe.efi"
SHOWN_DIFFERENCES = 3
DXESIM_TIMEOUT = 30


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="qemu/run",
        description="Runs the driver image inside U-Boot's UEFI under QEMU for each scenario "
                    "(all when none is named) and compares every effect with dxesim's.")
    parser.add_argument("scenarios", nargs="*", metavar="SCENARIO")
    parser.add_argument("--list", action="store_true", help="list the scenarios and exit")
    parser.add_argument("--random", type=int, metavar="N",
                        help="run N scenarios drawn at random from dxesim's option grammar "
                             "instead of the fixed ones")
    parser.add_argument("--seed", type=int, metavar="S",
                        help="the seed of --random's draw (default: a new one, printed)")
    parser.add_argument("--options", metavar="'OPTIONS'",
                        help="run one scenario given as a dxesim option list, e.g. a random "
                             "scenario's as its failure printed it")
    parser.add_argument("--console", metavar="SCENARIO",
                        help="run one scenario with U-Boot's console shown as it runs")
    parser.add_argument("-j", "--jobs", type=int, default=min(8, os.cpu_count() or 1),
                        help="QEMU runs at a time (default %(default)s)")
    parser.add_argument("--timeout", type=float, default=20.0,
                        help="seconds for one QEMU run, boot to reset (default %(default)s)")
    parser.add_argument("--no-build", action="store_true",
                        help="use what is in build/ as it is")
    parser.add_argument("--logs", default=os.path.join(BUILD, "qemu", "logs"),
                        help="where each scenario's console log, reports and differences go "
                             "(default build/qemu/logs)")
    parser.add_argument("--disk", metavar="FILE",
                        help="also keep the disk image at FILE, to boot by hand")
    parser.add_argument("--qemu", default=console.QEMU, help=argparse.SUPPRESS)
    parser.add_argument("--rom", default=console.UBOOT_ROM, help=argparse.SUPPRESS)
    parser.add_argument("--image", default=os.path.join(BUILD, "efi", DRIVER_FILE),
                        help=argparse.SUPPRESS)
    parser.add_argument("--harness", default=os.path.join(BUILD, "efi", console.HARNESS_FILE),
                        help=argparse.SUPPRESS)
    parser.add_argument("--dxesim", default=os.path.join(BUILD, "bin", "dxesim"),
                        help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.console:
        if args.scenarios:
            parser.error("--console runs one scenario; name it there only")
        args.scenarios = [args.console]
        args.jobs = 1
    if args.jobs < 1 or args.timeout <= 0:
        parser.error("--jobs and --timeout must be positive")
    chosen_by = [what for what, given in (("SCENARIO", args.scenarios), ("--random", args.random),
                                          ("--options", args.options)) if given]
    if args.random is not None and args.random < 1:
        parser.error("--random takes a positive count")
    if len(chosen_by) > 1 or (args.console and (args.random or args.options)):
        parser.error("name scenarios, --random or --options, only one of them")
    if args.seed is not None and args.random is None:
        parser.error("--seed goes with --random")
    if args.seed is not None and not 0 <= args.seed < 2 ** 32:
        parser.error("--seed takes 0 to 2^32-1")
    if args.options is not None:
        try:
            args.by_hand = random_scenarios.by_hand(args.options)
        except ValueError as error:
            parser.error(str(error))
    unknown = [name for name in args.scenarios if name not in scenarios.BY_NAME]
    if unknown:
        parser.error("unknown scenario %s (qemu/run --list names them)" % ", ".join(unknown))
    return args


def list_scenarios(out):
    width = max(len(s.name) for s in scenarios.SCENARIOS)
    for s in scenarios.SCENARIOS:
        out.write("%-*s  %s\n%-*s  options: %s\n" % (width, s.name, s.about, width, "",
                                                   " ".join(s.options) or "(none)"))


def build():
    """None, or why the build failed (its output is kept in the log)."""
    log = os.path.join(BUILD, "qemu", "build.log")
    os.makedirs(os.path.dirname(log), exist_ok=True)
    with open(log, "wb") as out:
        done = subprocess.run([os.path.join(ROOT, "scripts", "build"), "--optimized"] +
                              list(BUILD_TARGETS),
                              stdout=out, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        return "build failed (exit %d), see %s" % (done.returncode, log)
    return None


def prepare(args, work, chosen):
    """Writes the data files of the chosen scenarios and the disk image into
    work; returns the disk path, or raises RuntimeError."""
    for path, what in ((args.image, "driver image"), (args.harness, "harness")):
        if not os.path.isfile(path):
            raise RuntimeError("%s %s not found" % (what, path))
    compare.services_from_build()  # read before any scenario runs: missing, it fails them all
    # The harness loads the driver by this name, and U-Boot the harness.
    files = [(args.image, DRIVER_FILE), (args.harness, console.HARNESS_FILE)]
    names = set(scenarios.DATA_FILES) | {name for s in chosen for name in s.files}
    for name in sorted(names):
        path = os.path.join(work, name)
        with open(path, "wb") as out:
            out.write(random_scenarios.file_bytes(name))
        files.append(path)
    image = os.path.join(work, "disk.img")
    disk.make_disk(image, files)
    if args.disk:
        shutil.copyfile(image, args.disk)
    return image


class Outcome:
    def __init__(self, name, failure=None, differences=(), excused=(), seconds=0.0,
                 options=None):
        self.name = name
        self.failure = failure
        self.differences = list(differences)
        self.excused = list(excused)
        self.seconds = seconds
        self.options = options  # shown when it fails, to run it again by hand

    @property
    def agrees(self):
        return self.failure is None and not self.differences

    def line(self):
        line = self._line()
        if self.options is not None and not self.agrees:
            line += "\n  options: %s\n  again: qemu/run --options '%s'" % (
                " ".join(self.options) or "(none)", " ".join(self.options))
        return line

    def _line(self):
        if self.failure is not None:
            return "%s: FAILED: %s" % (self.name, self.failure)
        excused = ""
        if self.excused:
            names = sorted({name for _, name in self.excused})
            excused = " (excused: %s)" % ", ".join(names)
        if not self.differences:
            return "%s: agrees%s [%.1f s]" % (self.name, excused, self.seconds)
        shown = "; ".join(d.text() for d in self.differences[:SHOWN_DIFFERENCES])
        more = len(self.differences) - SHOWN_DIFFERENCES
        if more > 0:
            shown += "; and %d more" % more
        return "%s: differs: %s%s" % (self.name, shown, excused)


def run_dxesim(args, scenario, work):
    """dxesim's report, or raises RuntimeError with one line."""
    command = [args.dxesim, "--json"] + scenarios.dxesim_options(scenario, work) + [args.image]
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=DXESIM_TIMEOUT)
    except FileNotFoundError:
        raise RuntimeError("dxesim %s not found" % args.dxesim) from None
    except subprocess.TimeoutExpired:
        raise RuntimeError("dxesim timed out") from None
    # Exit 1: the run finished and the simulator found errors, which its
    # report names.
    if done.returncode not in (0, 1):
        message = done.stderr.decode("utf-8", "replace").strip().splitlines()
        raise RuntimeError("dxesim exit %d: %s" % (done.returncode,
                                                   message[-1] if message else "no message"))
    try:
        report = json.loads(done.stdout)
    except ValueError as error:
        raise RuntimeError("dxesim exit %d, invalid JSON: %s" % (done.returncode, error)) from None
    if done.returncode == 1 and not report.get("errors"):
        raise RuntimeError("dxesim exit 1 with no errors in its report")
    return report


def _write(path, data):
    with open(path, "wb" if isinstance(data, bytes) else "w") as out:
        out.write(data)


LOG_SUFFIXES = (".dxesim.json", ".console.log", ".uboot.json", ".differences.txt")


def run_scenario(args, scenario, work, image, echo=None):
    """The scenario's outcome; a fault of the runner itself fails only it."""
    try:
        outcome = _run_scenario(args, scenario, work, image, echo)
    except Exception as error:  # noqa: BLE001 - reported as the scenario's failure
        outcome = Outcome(scenario.name, failure="runner error: %s: %s" % (type(error).__name__,
                                                                           error))
    if scenario.name not in scenarios.BY_NAME:
        outcome.options = scenario.options
    return outcome


def _run_scenario(args, scenario, work, image, echo):
    started = time.monotonic()
    base = os.path.join(args.logs, scenario.name)
    # No log of an earlier run may pass for this one's.
    for suffix in LOG_SUFFIXES:
        if os.path.exists(base + suffix):
            os.remove(base + suffix)
    try:
        expected = run_dxesim(args, scenario, work)
    except RuntimeError as error:
        return Outcome(scenario.name, failure=str(error))
    _write(base + ".dxesim.json", json.dumps(expected, indent=2) + "\n")
    if expected.get("errors"):
        return Outcome(scenario.name, failure="dxesim found errors: %s" % expected["errors"][0])
    session = console.run_session(image, scenarios.harness_options(scenario), args.timeout,
                                  qemu=args.qemu, rom=args.rom, partition=disk.PARTITION,
                                  echo=echo)
    _write(base + ".console.log", session.log)
    seconds = time.monotonic() - started
    try:
        report = framing.parse_report(session.log)
    except framing.FramingError as error:
        # A harness failure line says more than how the session ended.
        reason = str(error)
        if session.failure is not None and not reason.startswith("harness failed"):
            reason = session.failure
        return Outcome(scenario.name, failure=reason, seconds=seconds)
    _write(base + ".uboot.json", json.dumps(report, indent=2) + "\n")
    if session.failure is not None:
        return Outcome(scenario.name, failure=session.failure, seconds=seconds)
    if report.get("errors"):
        return Outcome(scenario.name, failure="the harness recorded errors: %s" %
                       report["errors"][0], seconds=seconds)
    differences, excused = compare.compare(expected, report)
    lines = [d.text() for d in differences] + ["excused by %s: %s" % (name, d.text())
                                               for d, name in excused]
    _write(base + ".differences.txt", "".join(line + "\n" for line in lines))
    return Outcome(scenario.name, differences=differences, excused=excused, seconds=seconds)


def run_all(args, chosen, work, image, out):
    """Runs the scenarios in parallel, printing each line in table order."""
    echo = sys.stdout.buffer if args.console else None
    outcomes = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(run_scenario, args, s, work, image, echo) for s in chosen]
        for future in futures:
            outcomes.append(future.result())
            out.write(outcomes[-1].line() + "\n")
            out.flush()
    return outcomes


def window_bases(args):
    """The driver's MMIO window bases, from dxesim's report of the default
    boot: the values the random GCD presets draw from."""
    report = run_dxesim(args, scenarios.Scenario("default", (), (), ""), "")
    bases = [window.get("base") for window in report.get("gcd_windows") or ()]
    if not bases:
        raise RuntimeError("dxesim's default boot enters no MMIO window")
    return bases


def choose(args, out):
    """The scenarios to run; raises RuntimeError when the draw cannot be made."""
    if args.options is not None:
        return [args.by_hand]
    if args.random is None:
        return [scenarios.BY_NAME[name] for name in args.scenarios] or list(scenarios.SCENARIOS)
    seed = args.seed if args.seed is not None else int.from_bytes(os.urandom(4), "little")
    out.write("random scenarios: %d from seed %d (qemu/run --random %d --seed %d draws them "
              "again)\n" % (args.random, seed, args.random, seed))
    out.flush()
    return random_scenarios.draw_scenarios(args.random, seed, window_bases(args))


def main(argv=None, out=sys.stdout):
    args = parse_arguments(sys.argv[1:] if argv is None else argv)
    scenarios.check_table()
    if args.list:
        list_scenarios(out)
        return 0
    started = time.monotonic()
    setup_failure = None if args.no_build else build()
    chosen = []
    # A draw asks dxesim for the driver's windows, so it needs the build.
    if setup_failure is None or args.random is None:
        try:
            chosen = choose(args, out)
        except RuntimeError as error:
            setup_failure = "the random draw: %s" % error
    if not chosen:
        out.write("FAILED: %s\n" % setup_failure)
        return 1
    os.makedirs(args.logs, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="qemu-run-") as work:
        image = None
        if setup_failure is None:
            try:
                image = prepare(args, work, chosen)
            except RuntimeError as error:
                setup_failure = str(error)
        if setup_failure is not None:
            outcomes = [Outcome(s.name, failure=setup_failure) for s in chosen]
            for outcome in outcomes:
                out.write(outcome.line() + "\n")
        else:
            outcomes = run_all(args, chosen, work, image, out)
    passed = sum(outcome.agrees for outcome in outcomes)
    if len(outcomes) > 1:
        out.write("(%d scenarios in %.1f s; logs in %s)\n" % (len(outcomes),
                                                           time.monotonic() - started, args.logs))
    out.write("%d passed, %d failed\n" % (passed, len(outcomes) - passed))
    return 0 if passed == len(outcomes) else 1
