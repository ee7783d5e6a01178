"""The boot manager check: entries made by `devpath boot create` into a
scratch directory are handed to U-Boot as UEFI variables, and `bootefi
bootmgr` boots them; our boot target prints what it was given.

Each case is one QEMU run on a disk of its own: the boot target, and the
variables' bytes as files that U-Boot's `fatload` reads before `setenv -e`.
"""

import concurrent.futures
import os
import subprocess
import tempfile
import time

from . import console, disk, framing

TARGET_FILE = "BootTarget.efi"
TARGET_PATH = "\\" + TARGET_FILE
MARK = "@@BOOT-TARGET "
GLOBAL_SUFFIX = "-8be4df61-93ca-11d2-aa0d-00e098032b8c"
NO_IMAGE = b"Cannot load any image"
# The order U-Boot is given the variables in: entries before the variables
# that name them.
VARIABLE_ORDER = ("Boot", "BootOrder", "BootNext")


class CheckError(Exception):
    """A case did not go as it must; the message is one line."""


def devpath(tool, args, efivars=None):
    """devpath's standard output; CheckError on a non-zero exit."""
    command = [tool] + list(args)
    if efivars is not None:
        command += ["--efivars", efivars]
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise CheckError("%s exit %d: %s" % (" ".join(command[1:3]), done.returncode,
                                             done.stderr.decode("utf-8", "replace").strip()))
    return done.stdout.decode("utf-8", "replace")


def variables(efivars):
    """name -> data (the attribute bytes dropped), as U-Boot's setenv takes it."""
    found = {}
    for file in os.listdir(efivars):
        if file.endswith(GLOBAL_SUFFIX):
            with open(os.path.join(efivars, file), "rb") as source:
                found[file[:-len(GLOBAL_SUFFIX)]] = source.read()[4:]
    return found


def _rank(name):
    return (VARIABLE_ORDER.index(name) if name in VARIABLE_ORDER else 0, name)


def uboot_commands(names):
    """fatload and setenv -e for each variable, then the boot manager."""
    commands = ["virtio scan"]
    for name in sorted(names, key=_rank):
        commands += ["fatload virtio 0:%d ${kernel_addr_r} %s.bin" % (disk.PARTITION, name.lower()),
                     "setenv -e -nv -bs -rt -i ${kernel_addr_r}:${filesize} %s" % name]
    return commands + ["bootefi bootmgr"]


class Boot:
    """What one boot showed: the target's lines, or that nothing was loaded."""

    def __init__(self, log, lines, no_image):
        self.log = log
        self.lines = lines          # NAME -> hex, from the boot target
        self.no_image = no_image    # U-Boot's boot manager loaded nothing

    def hex(self, name):
        if name not in self.lines:
            raise CheckError("the boot target printed no %s line" % name)
        return self.lines[name]


def _target_lines(log):
    lines = {}
    for line in framing.console_lines(log):
        at = line.find(MARK)
        if at >= 0:
            name, _, value = line[at + len(MARK):].strip().partition(" ")
            lines[name] = value
    return lines


def _drive(session, commands, deadline):
    failure = console._wait_for(session, console.AUTOBOOT, deadline, "U-Boot's autoboot")
    if failure:
        return failure
    session.send(b" ")
    failure = console._wait_for(session, console.PROMPT, deadline, "U-Boot's prompt")
    for command in commands[:-1]:
        if failure:
            return failure
        sent_at = len(session.data)
        session.send(command.encode("ascii") + b"\r")
        failure = console._wait_for(session, console.PROMPT, deadline,
                                    "U-Boot's prompt after " + command)
        if not failure and command.startswith("fatload") and \
                b"bytes read" not in session.since(sent_at):
            failure = "%s failed: %s" % (command, console._last_line(session.since(sent_at)))
    if failure:
        return failure
    session.send(commands[-1].encode("ascii") + b"\r")
    # The target resets the machine; a boot manager that loads nothing
    # returns to the prompt.
    while time.monotonic() < deadline:
        if console._ended(session.process) and not console._more(session):
            return None
        if session.find(console.PROMPT):
            return None
        session.pump(0.1)
    return "timed out after bootefi bootmgr; console ends: %s" % console._last_line(session.data)


def boot(image, names, timeout, qemu=console.QEMU, rom=console.UBOOT_ROM):
    """Boots the disk and runs the commands; a Boot, or CheckError."""
    deadline = time.monotonic() + timeout
    process = subprocess.Popen(console.qemu_command(qemu, rom, image), stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    session = console._Console(process, None)
    try:
        failure = _drive(session, uboot_commands(names), deadline)
    finally:
        if not console._ended(process):
            process.kill()
        process.wait()
        for pipe in (process.stdin, process.stdout):
            pipe.close()
    if failure:
        raise CheckError(failure)
    return Boot(session.data, _target_lines(session.data), NO_IMAGE in session.data)


class Case:
    """One boot: entries made by `make(check, efivars, disk)`, then `expect(check, boot)`;
    the disk's MBR carries signature when it is not 0."""

    def __init__(self, name, about, make, expect, signature=0, gpt=False):
        self.name, self.about, self.make, self.expect = name, about, make, expect
        self.signature = signature
        self.gpt = gpt


GPT_PARTITION_SECTORS = 12288   # 6 MiB at sector 2048, an EFI system partition


def _run(command):
    found = disk.find_tool(command[0])
    if found is None:
        raise CheckError("%s not found (scripts/ensure-deps installs it)" % command[0])
    done = subprocess.run([found] + command[1:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    if done.returncode != 0:
        raise CheckError("%s failed: %s" % (command[0], done.stdout.decode("utf-8", "replace")
                                            .strip().splitlines()[-1:]))


def make_gpt_disk(image, files):
    """A GPT disk made by sgdisk, its one FAT partition at sector 2048."""
    with open(image, "wb") as out:
        out.truncate(disk.DISK_BYTES)
    _run(["sgdisk", "-n", "1:%d:+%d" % (disk.PARTITION_START, GPT_PARTITION_SECTORS),
          "-t", "1:ef00", "-U", "5EC0B007-0000-4000-8000-000000000001",
          "-u", "1:5EC0B007-0000-4000-8000-000000000002", image])
    _run(["mkfs.vfat", "-n", "BOOTCHECK", "--offset", str(disk.PARTITION_START), image,
          str(GPT_PARTITION_SECTORS * disk.SECTOR // 1024)])
    volume = "%s@@%d" % (image, disk.PARTITION_START * disk.SECTOR)
    for host_path, name in files:
        _run(["mcopy", "-o", "-i", volume, host_path, "::/" + name])


def make_disk(image, files, case):
    """The runner's disk, with the case's MBR disk signature at byte 440;
    or a GPT disk."""
    if case.gpt:
        make_gpt_disk(image, files)
        return
    disk.make_disk(image, files)
    with open(image, "r+b") as target:
        target.seek(440)
        target.write(case.signature.to_bytes(4, "little"))


class Check:
    def __init__(self, devpath_tool, target, work, logs, timeout, qemu, rom):
        self.devpath_tool = devpath_tool
        self.target = target
        self.work = work
        self.logs = logs
        self.timeout = timeout
        self.qemu = qemu
        self.rom = rom
        # The device path U-Boot gives the partition, once the first case saw it.
        self.partition_path = None
        self.partition_hex = None

    def create(self, efivars, *args):
        return devpath(self.devpath_tool, ["boot", "create"] + list(args), efivars)

    def boot(self, case):
        """Makes the case's variables and disk, boots it; the Boot."""
        base = os.path.join(self.work, case.name)
        efivars = base + ".efivars"
        os.makedirs(efivars)
        image = base + ".img"
        # The partition does not depend on the files: a first disk for
        # `create --disk`, then the same layout with the variables on it.
        make_disk(image, [(self.target, TARGET_FILE)], case)
        case.make(self, efivars, image)
        found = variables(efivars)
        files = [(self.target, TARGET_FILE)]
        for name, data in found.items():
            path = os.path.join(self.work, "%s.%s.bin" % (case.name, name))
            with open(path, "wb") as out:
                out.write(data)
            files.append((path, name.lower() + ".bin"))
        make_disk(image, files, case)
        result = boot(image, found.keys(), self.timeout, self.qemu, self.rom)
        with open(os.path.join(self.logs, "boot-%s.console.log" % case.name), "wb") as out:
            out.write(result.log)
        return result

    def run(self, case):
        """None when the case passed, else why not."""
        try:
            case.expect(self, self.boot(case))
            return None
        except (CheckError, RuntimeError, OSError) as error:
            return str(error)


def run_cases(check, first, rest, jobs, out):
    """The first case alone (the others use what it found), then the rest in
    parallel; prints one line each and returns the number that failed."""
    failed = 0

    def report(case, failure, seconds):
        out.write("boot %s: %s [%.1f s]\n" % (case.name, "passed" if failure is None
                                             else "FAILED: " + failure, seconds))
        out.flush()
        return failure is not None

    started = time.monotonic()
    failed += report(first, check.run(first), time.monotonic() - started)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [(case, time.monotonic(), pool.submit(check.run, case)) for case in rest]
        for case, begun, future in futures:
            failed += report(case, future.result(), time.monotonic() - begun)
    return failed
