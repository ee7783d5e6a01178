"""One QEMU run: U-Boot as the firmware, its serial console driven from here.

The session stops U-Boot's autoboot, loads the harness from the FAT volume,
hands it the scenario as its load options and starts it, answering the UEFI
console's cursor position query on the way. It ends when the machine resets
after the harness's report, when something goes wrong, or at its deadline.
"""

import os
import select
import shutil
import subprocess
import tempfile
import time

from . import framing

QEMU = "qemu-system-x86_64"
UBOOT_ROM = "/usr/lib/u-boot/qemu-x86_64/u-boot.rom"
HARNESS_FILE = "BoardPolicyHarness.efi"

AUTOBOOT = b"Hit any key to stop autoboot"
PROMPT = b"=> "
CURSOR_QUERY = b"\x1b[6n"
CURSOR_ANSWER = b"\x1b[25;80R"   # a 25 x 80 terminal
RESET_GRACE = 5.0                # seconds from the DONE line to the machine's reset


class SessionResult:
    def __init__(self, log, failure, seconds):
        self.log = log              # everything the console printed (bytes)
        self.failure = failure      # one line, or None when the machine reset after DONE
        self.seconds = seconds


def qemu_command(qemu, rom, disk):
    return [qemu, "-bios", rom, "-m", "512", "-display", "none", "-serial", "stdio",
            "-monitor", "none", "-nic", "none", "-no-reboot",
            "-drive", "file=%s,format=raw,if=virtio,snapshot=on" % disk]


def uboot_commands(partition, load_options):
    """What is typed at U-Boot's prompt, one command a prompt."""
    return ["virtio scan",
            "fatload virtio 0:%d ${kernel_addr_r} %s" % (partition, HARNESS_FILE),
            "setenv bootargs '%s'" % load_options,
            "bootefi ${kernel_addr_r}"]


class _Console:
    """The console's output so far and the point up to which it was read."""

    def __init__(self, process, echo):
        self.process = process
        self.echo = echo
        self.data = b""
        self.mark = 0           # where the next expected text is looked for
        self.answered = 0       # cursor queries answered so far
        self.closed = False

    def pump(self, wait):
        if self.closed:
            time.sleep(min(wait, 0.05))
            return
        ready, _, _ = select.select([self.process.stdout], [], [], wait)
        if not ready:
            return
        chunk = os.read(self.process.stdout.fileno(), 65536)
        if not chunk:
            self.closed = True
            return
        self.data += chunk
        if self.echo is not None:
            # The query is answered here; a terminal shown it would answer too,
            # into its own input.
            self.echo.write(chunk.replace(CURSOR_QUERY, b""))
            self.echo.flush()
        while self.data.count(CURSOR_QUERY) > self.answered:
            self.answered += 1
            self.send(CURSOR_ANSWER)

    def send(self, data):
        try:
            self.process.stdin.write(data)
            self.process.stdin.flush()
        except (BrokenPipeError, OSError):
            pass

    def find(self, text):
        at = self.data.find(text, self.mark)
        if at < 0:
            return False
        self.mark = at + len(text)
        return True

    def since(self, at):
        return self.data[at:]


def _ended(process):
    return process.poll() is not None


def _last_line(data):
    """The last line that says something (U-Boot's bare prompt does not)."""
    bare_prompt = PROMPT.decode().strip()
    lines = [line for line in framing.console_lines(data) if line.strip() != bare_prompt]
    return framing.last_words(lines)


def run_session(disk, load_options, timeout, qemu=QEMU, rom=UBOOT_ROM,
                partition=1, echo=None):
    """Boots QEMU on disk and runs the harness with load_options; at most
    timeout seconds in all."""
    start = time.monotonic()
    deadline = start + timeout
    if shutil.which(qemu) is None:
        return SessionResult(b"", "%s not found (scripts/ensure-deps installs "
                             "qemu-system-x86)" % qemu, 0.0)
    if not os.path.isfile(rom):
        return SessionResult(b"", "U-Boot firmware %s not found (scripts/ensure-deps installs "
                             "u-boot-qemu)" % rom, 0.0)
    with tempfile.TemporaryFile() as errors:
        try:
            process = subprocess.Popen(qemu_command(qemu, rom, disk), stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=errors,
                                       start_new_session=True)
        except OSError as error:
            return SessionResult(b"", "cannot start %s: %s" % (qemu, error), 0.0)
        console = _Console(process, echo)
        try:
            failure = _drive(console, partition, load_options, deadline)
        finally:
            if not _ended(process):
                process.kill()
            process.wait()
            while not console.closed:
                console.pump(0.1)
            for pipe in (process.stdin, process.stdout):
                try:
                    pipe.close()
                except OSError:
                    pass
        if failure is not None and failure.startswith("QEMU ended"):
            errors.seek(0)
            text = errors.read().decode("utf-8", "replace").strip()
            if text:
                failure += "; QEMU says: " + text.splitlines()[-1]
    return SessionResult(console.data, failure, time.monotonic() - start)


def _wait_for(console, text, deadline, stage):
    """None once text appears past the mark; else why not."""
    while not console.find(text):
        if time.monotonic() >= deadline:
            return "timed out waiting for %s; console ends: %s" % (stage, _last_line(console.data))
        if console.closed or _ended(console.process) and not _more(console):
            return "QEMU ended (exit %s) waiting for %s; console ends: %s" % (
                console.process.poll(), stage, _last_line(console.data))
        console.pump(0.1)
    return None


def _more(console):
    console.pump(0.05)
    return not console.closed


def _drive(console, partition, load_options, deadline):
    failure = _wait_for(console, AUTOBOOT, deadline, "U-Boot's autoboot countdown")
    if failure:
        return failure
    console.send(b" ")
    failure = _wait_for(console, PROMPT, deadline, "U-Boot's prompt")
    for command in uboot_commands(partition, load_options):
        if failure:
            return failure
        sent_at = len(console.data)
        console.send(command.encode("ascii") + b"\r")
        if command.startswith("bootefi"):
            return _await_report(console, deadline)
        failure = (_wait_for(console, PROMPT, deadline, "U-Boot's prompt after " +
                             command.split()[0]) or
                   _command_failure(command, console.since(sent_at)))
    return failure


def _command_failure(command, output):
    """Why a command before bootefi failed, from what it printed; or None."""
    if command.startswith("fatload") and b"bytes read" not in output:
        said = framing.console_lines(output)[1:-1] or ["(nothing)"]
        return "fatload of %s failed: %s" % (HARNESS_FILE, framing.last_words(said, 2))
    return None


def _await_report(console, deadline):
    """After bootefi: the report's closing line, then the machine's reset."""
    started = console.mark
    done_at = None
    while True:
        tail = console.since(started).replace(b"\r", b"")
        if done_at is None and b"\n" + framing.DONE.encode() + b"\n" in tail:
            done_at = time.monotonic()
        if _ended(console.process) and not _more(console):
            if done_at is None:
                return "QEMU ended (exit %s) before %s; console ends: %s" % (
                    console.process.poll(), framing.DONE, _last_line(console.since(started)))
            return None
        if b"\n" + PROMPT in tail:
            return "the harness returned to U-Boot instead of resetting; console ends: %s" % (
                _last_line(console.since(started)))
        now = time.monotonic()
        if done_at is not None and now - done_at > RESET_GRACE:
            return "the machine did not reset within %g s of %s" % (RESET_GRACE, framing.DONE)
        if now >= deadline:
            return "timed out after bootefi; console ends: %s" % _last_line(console.since(started))
        console.pump(0.1)
