"""A raw disk image with one FAT partition, made without root (mtools and
dosfstools work on the file itself)."""

import os
import shutil
import struct
import subprocess

SECTOR = 512
PARTITION_START = 2048          # sectors: the partition begins at 1 MiB
DISK_BYTES = 8 * 1024 * 1024
PARTITION = 1                   # U-Boot's "virtio 0:1"


def master_boot_record(start, count):
    """Sector 0: one active FAT32 (LBA) partition; CHS fields say "use LBA"."""
    record = bytearray(SECTOR)
    record[446:462] = struct.pack("<B3sB3sII", 0x80, b"\xfe\xff\xff", 0x0C,
                                  b"\xfe\xff\xff", start, count)
    record[510:512] = b"\x55\xaa"
    return bytes(record)


def make_disk(path, files):
    """Writes the image at path holding files at the root of the volume, each
    a host path or a (host path, name on the volume) pair; raises
    RuntimeError with the tool's message on a failure."""
    sectors = DISK_BYTES // SECTOR
    with open(path, "wb") as disk:
        disk.write(master_boot_record(PARTITION_START, sectors - PARTITION_START))
        disk.truncate(DISK_BYTES)
    kib = (DISK_BYTES - PARTITION_START * SECTOR) // 1024
    _tool(["mkfs.vfat", "-n", "BPHARNESS", "--offset", str(PARTITION_START), path, str(kib)])
    volume = "%s@@%d" % (path, PARTITION_START * SECTOR)
    for entry in files:
        host_path, name = entry if isinstance(entry, tuple) else (entry, os.path.basename(entry))
        _tool(["mcopy", "-o", "-i", volume, host_path, "::/" + name])


def find_tool(name):
    """A tool on PATH or in the system directories a user's PATH may lack."""
    return shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin")


def _tool(command):
    found = find_tool(command[0])
    if found is None:
        raise RuntimeError("%s not found (scripts/ensure-deps installs it)" % command[0])
    command = [found] + command[1:]
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    except FileNotFoundError:
        raise RuntimeError("%s not found (scripts/ensure-deps installs it)" % command[0]) from None
    if done.returncode != 0:
        message = done.stdout.decode("utf-8", "replace").strip().splitlines()
        raise RuntimeError("%s failed: %s" % (command[0], message[-1] if message else
                                              "exit %d" % done.returncode))
