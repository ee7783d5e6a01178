"""The disk image: an MBR with one FAT partition at 1 MiB holding the files."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from runner import disk  # noqa: E402


class DiskTest(unittest.TestCase):
    def test_files_land_at_the_root_of_the_partition_unchanged(self):
        with tempfile.TemporaryDirectory() as scratch:
            files = {"BoardPolicyDxe.efi": os.urandom(15872),
                     "BoardPolicyHarness.efi": os.urandom(40000), "setup100.bin": bytes(100)}
            paths = []
            for name, data in files.items():
                paths.append(os.path.join(scratch, name))
                with open(paths[-1], "wb") as out:
                    out.write(data)
            # A file may go onto the volume under another name.
            os.rename(paths[1], os.path.join(scratch, "harness-build-output.efi"))
            paths[1] = (os.path.join(scratch, "harness-build-output.efi"), "BoardPolicyHarness.efi")
            image = os.path.join(scratch, "disk.img")
            disk.make_disk(image, paths)
            with open(image, "rb") as source:
                mbr = source.read(512)
            self.assertEqual(mbr[510:], b"\x55\xaa")
            active, kind, start, count = struct.unpack("<B3xB3xII", mbr[446:462])
            self.assertEqual((active, kind, start), (0x80, 0x0C, disk.PARTITION_START))
            self.assertEqual((start + count) * 512, os.path.getsize(image))
            volume = "%s@@%d" % (image, start * 512)
            for name, data in files.items():
                with self.subTest(name):
                    back = subprocess.run([disk.find_tool("mtype"), "-i", volume, "::/" + name],
                                          stdout=subprocess.PIPE, check=True).stdout
                    self.assertEqual(back, data)

    def test_a_missing_file_is_a_one_line_error(self):
        with tempfile.TemporaryDirectory() as scratch:
            with self.assertRaises(RuntimeError) as caught:
                disk.make_disk(os.path.join(scratch, "disk.img"), [os.path.join(scratch, "none")])
            self.assertIn("mcopy failed", str(caught.exception))
            self.assertNotIn("\n", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
