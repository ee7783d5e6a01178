"""The boot manager check's own parts: what it types at U-Boot, and how it
reads the boot target's lines from a console log."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from runner import bootcheck  # noqa: E402


class CommandsTest(unittest.TestCase):
    def test_entries_come_before_the_variables_that_name_them(self):
        commands = bootcheck.uboot_commands(["BootNext", "BootOrder", "Boot0001", "Boot0000"])
        names = [c.split()[-1] for c in commands if c.startswith("setenv")]
        self.assertEqual(names, ["Boot0000", "Boot0001", "BootOrder", "BootNext"])
        self.assertEqual(commands[0], "virtio scan")
        self.assertEqual(commands[-1], "bootefi bootmgr")
        # Each setenv reads what the fatload just before it loaded.
        for index, command in enumerate(commands):
            if command.startswith("setenv"):
                self.assertEqual(commands[index - 1],
                                 "fatload virtio 0:1 ${kernel_addr_r} %s.bin" %
                                 command.split()[-1].lower())
                self.assertIn("-nv -bs -rt -i ${kernel_addr_r}:${filesize}", command)


class TargetLinesTest(unittest.TestCase):
    def test_lines_are_found_behind_escapes_and_partial_lines(self):
        log = (b"=> bootefi bootmgr\r\n\x1b[2J\x1b[0m@@BOOT-TARGET options 6100\r\n"
               b"junk @@BOOT-TARGET device 7fff0400\r\n@@BOOT-TARGET file \r\n"
               b"@@BOOT-TARGET done\r\n")
        self.assertEqual(bootcheck._target_lines(log),
                         {"options": "6100", "device": "7fff0400", "file": "", "done": ""})

    def test_a_boot_without_the_line_is_a_check_error(self):
        boot = bootcheck.Boot(b"", {}, True)
        with self.assertRaises(bootcheck.CheckError):
            boot.hex("options")


if __name__ == "__main__":
    unittest.main()
