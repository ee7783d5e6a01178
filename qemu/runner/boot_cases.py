"""The boot manager check's cases, and `qemu/boot-check`'s main."""

import argparse
import os
import subprocess
import sys
import tempfile

from . import bootcheck, console

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(ROOT, "build")
# Odd in length, with a zero, a 0xFF and no text in it: passed byte for byte.
OPTIONAL_DATA = "00017f80ff4142"


def _number(created):
    """The entry number in create's line "Boot0001* LABEL<TAB>PATH"."""
    return created.split()[0][4:8]


def _text(data):
    """UCS-2, terminated, as hex: what --optional-text stores."""
    return (data.encode("utf-16-le") + b"\0\0").hex()


def _expect_boot(boot, options):
    if boot.no_image:
        raise bootcheck.CheckError("U-Boot's boot manager loaded no image")
    if boot.hex("options") != options:
        raise bootcheck.CheckError("LoadOptions %s, not %s" % (boot.hex("options") or "(none)",
                                                              options or "(none)"))



def make_file_path(check, efivars, image):
    check.create(efivars, "--path", bootcheck.TARGET_PATH, "--label", "File path alone",
                 "--optional-data", OPTIONAL_DATA)


def _path_hex(check, text):
    return bootcheck.devpath(check.devpath_tool, ["--", text]).strip().replace(" ", "").lower()


def expect_file_path(check, boot):
    _expect_boot(boot, OPTIONAL_DATA)
    if boot.hex("file") != _path_hex(check, bootcheck.TARGET_PATH):
        raise bootcheck.CheckError("FilePath %s is not the entry's file path node" %
                                   boot.hex("file"))
    device = boot.hex("device")
    text = bootcheck.devpath(check.devpath_tool, ["--to-text", device]).strip()
    check.partition_path = text
    check.partition_hex = device


def make_full_path(check, efivars, image):
    if check.partition_path is None:
        raise bootcheck.CheckError("no partition path: the file path case did not boot")
    check.create(efivars, "--path", check.partition_path + "/" + bootcheck.TARGET_PATH,
                 "--label", "Full path")


def expect_full_path(check, boot):
    _expect_boot(boot, "")
    if boot.hex("device") != check.partition_hex:
        raise bootcheck.CheckError("loaded from %s, not the partition %s" % (
            boot.hex("device"), check.partition_hex))


def make_boot_next(check, efivars, image):
    second = _number(check.create(efivars, "--path", bootcheck.TARGET_PATH, "--label", "Second",
                                  "--optional-text", "second"))
    check.create(efivars, "--path", bootcheck.TARGET_PATH, "--label", "First",
                 "--optional-text", "first")
    bootcheck.devpath(check.devpath_tool, ["boot", "next", second], efivars)


def expect_second(check, boot):
    _expect_boot(boot, _text("second"))


def make_inactive(check, efivars, image):
    check.create(efivars, "--path", bootcheck.TARGET_PATH, "--label", "Second",
                 "--optional-text", "second")
    check.create(efivars, "--path", bootcheck.TARGET_PATH, "--label", "First, inactive",
                 "--optional-text", "first", "--inactive")


def make_short_form(check, efivars, image):
    check.create(efivars, "--disk", image, "--part", "1", "--loader", bootcheck.TARGET_PATH,
                 "--label", "HD short form", "--optional-text", "short")


def make_zero_signature(check, efivars, image):
    check.create(efivars, "--path", "HD(1,MBR,0x0,0x800,0x3800)/" + bootcheck.TARGET_PATH,
                 "--label", "MBR signature type with signature 0")


def expect_refused(check, boot):
    if not boot.no_image or "options" in boot.lines:
        raise bootcheck.CheckError("U-Boot booted an HD() node that differs from its own")


def expect_short_form(check, boot):
    _expect_boot(boot, _text("short"))


def expect_short_form_on_partition(check, boot):
    """Booted from the very partition the file path case saw."""
    expect_short_form(check, boot)
    if check.partition_hex is None or boot.hex("device") != check.partition_hex:
        raise bootcheck.CheckError("loaded from %s, not the partition %s" % (
            boot.hex("device"), check.partition_hex))


FIRST = bootcheck.Case("file-path", "an entry of the file path alone boots the target with its "
                       "optional data as LoadOptions", make_file_path, expect_file_path)
REST = (
    bootcheck.Case("full-path", "an entry of U-Boot's own partition path, read back as text, "
                   "boots the target", make_full_path, expect_full_path),
    bootcheck.Case("boot-next", "BootNext wins over BootOrder", make_boot_next, expect_second),
    bootcheck.Case("inactive-skipped", "an entry without LOAD_OPTION_ACTIVE is skipped",
                   make_inactive, expect_second),
    bootcheck.Case("hd-short-form", "an entry HD(...)/FILE made with --disk, on a disk "
                   "without an MBR signature", make_short_form, expect_short_form_on_partition),
    bootcheck.Case("hd-short-form-signed", "the same on a disk with the MBR signature "
                   "0x5EC0B007", make_short_form, expect_short_form, signature=0x5EC0B007),
    bootcheck.Case("hd-short-form-gpt", "the same on a GPT disk made by sgdisk: "
                   "HD(1,GPT,5EC0B007-0000-4000-8000-000000000002,0x800,0x3000)", make_short_form,
                   expect_short_form, gpt=True),
    # U-Boot matches a short form by comparing the node with its own byte for
    # byte: signature type 1 with a zero signature is not its "no signature".
    bootcheck.Case("hd-signature-type-differs", "HD(1,MBR,0x0,...) on that unsigned disk is "
                   "refused", make_zero_signature, expect_refused),
)


def main(argv=None, out=sys.stdout):
    parser = argparse.ArgumentParser(
        prog="qemu/boot-check",
        description="Boots entries made by devpath boot create with U-Boot's boot manager "
                    "under QEMU and checks what the boot target was given.")
    parser.add_argument("--no-build", action="store_true", help="use what is in build/")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds for one boot")
    parser.add_argument("-j", "--jobs", type=int, default=4, help="boots at a time")
    parser.add_argument("--logs", default=os.path.join(BUILD, "qemu", "logs"))
    args = parser.parse_args(sys.argv[1:] if argv is None else argv)
    if not args.no_build:
        done = subprocess.run([os.path.join(ROOT, "scripts", "build"), "devpath",
                               "efi_boot_target"], stdout=subprocess.DEVNULL)
        if done.returncode != 0:
            out.write("boot check: build failed\n")
            return 1
    os.makedirs(args.logs, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="boot-check-") as work:
        check = bootcheck.Check(os.path.join(BUILD, "bin", "devpath"),
                                os.path.join(BUILD, "efi", bootcheck.TARGET_FILE), work,
                                args.logs, args.timeout, console.QEMU, console.UBOOT_ROM)
        failed = bootcheck.run_cases(check, FIRST, REST, args.jobs, out)
    if check.partition_path is not None:
        out.write("U-Boot's path of the partition: %s\n" % check.partition_path)
    total = 1 + len(REST)
    out.write("%d passed, %d failed\n" % (total - failed, failed))
    return 0 if failed == 0 else 1
