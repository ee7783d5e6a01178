#!/usr/bin/env python3
"""Stands in for qemu-system-x86_64 in the runner's tests: plays the bits of
U-Boot's console the runner talks to, then misbehaves as FAKE_QEMU_MODE says.

Modes: report (print FAKE_QEMU_REPORT's contents framed, then end as a reset
does), no-reset (the same, then keep running), hang (print nothing after
bootefi), fail (a harness failure line), garbled (framing with broken JSON),
no-done (no closing line), return (back to the prompt), no-file (fatload
finds nothing), silent (never reaches the autoboot countdown), crash (QEMU
ends with an error before the firmware starts).
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from runner import framing  # noqa: E402

MODE = os.environ.get("FAKE_QEMU_MODE", "report")
out = sys.stdout.buffer


def say(text):
    out.write(text.encode() if isinstance(text, str) else text)
    out.flush()


def read_line():
    line = b""
    while True:
        ch = sys.stdin.buffer.read(1)
        if not ch:
            sys.exit(0)
        if ch in (b"\r", b"\n"):
            return line.decode()
        line += ch


def main():
    if MODE == "crash":
        sys.stderr.write("qemu-system-x86_64: could not load PC BIOS 'u-boot.rom'\n")
        sys.exit(1)
    say("\r\nU-Boot 2023.01 (fake)\r\n")
    if MODE == "silent":
        time.sleep(3600)
    say("Hit any key to stop autoboot:  2 ")
    sys.stdin.buffer.read(1)
    say("\x08\x08\x08 0 \r\n=> ")
    bootargs = ""
    while True:
        command = read_line()
        say(command + "\r\n")
        if command.startswith("fatload"):
            say("** Unable to read file BoardPolicyHarness.efi **\r\n" if MODE == "no-file"
                else "16384 bytes read in 1 ms (15.6 MiB/s)\r\n")
        elif command.startswith("setenv bootargs"):
            bootargs = command.split("'")[1]
        elif command.startswith("bootefi"):
            break
        say("=> ")
    # The UEFI console asks for the cursor position and waits for it.
    say("\x1b7\x1b[r\x1b[999;999H\x1b[6n\x1b8")
    answer = sys.stdin.buffer.read(len(b"\x1b[25;80R"))
    if answer != b"\x1b[25;80R":
        say("bad terminal answer %r\r\n" % answer)
        sys.exit(3)
    say("Booting /BoardPolicyHarness.efi\r\n")
    if MODE == "hang":
        time.sleep(3600)
    if MODE == "fail":
        say(framing.HARNESS_FAIL + " LoadImage of BoardPolicyDxe.efi: EFI_NOT_FOUND\r\n"
            "resetting ...\r\n")
        return
    if MODE == "return":
        say("## Application failed, r = 2\r\n=> ")
        time.sleep(3600)
    report = ""
    if MODE in ("report", "no-reset", "no-done"):
        with open(os.environ["FAKE_QEMU_REPORT"]) as source:
            report = source.read().replace("@BOOTARGS@", bootargs)
    if MODE == "garbled":
        report = '{"entry": {"status": "EFI_SUC\r\n'
    say("\r\r\n" + framing.BEGIN + "\r\r\n")
    for line in report.splitlines():
        say(line + "\r\r\n")
    say(framing.END + "\r\r\n")
    if MODE != "no-done":
        say(framing.DONE + "\r\r\n")
    if MODE == "no-reset":
        time.sleep(3600)
    say("resetting ...\r\n")


main()
