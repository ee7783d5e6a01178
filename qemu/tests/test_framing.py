"""The report's framing in a console log, against logs as U-Boot and a
failing harness can leave them."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from runner import framing  # noqa: E402

NOISE_BEFORE = (b"U-Boot 2023.01\r\nHit any key to stop autoboot:  0 \r\n"
                b"=> bootefi ${kernel_addr_r}\r\n\x1b7\x1b[r\x1b[999;999H\x1b[6n\x1b8"
                b"Booting /BoardPolicyHarness.efi\r\n\xff\xfe")
NOISE_AFTER = b"resetting ...\r\n"


def framed(body, begin=b"@@BPH-BEGIN", end=b"@@BPH-END", done=b"@@BPH-DONE"):
    parts = [NOISE_BEFORE, b"\r\r\n"]
    for line in (begin, body, end, done):
        if line is not None:
            parts.append(line + b"\r\r\n")
    parts.append(NOISE_AFTER)
    return b"".join(parts)


GOOD_BODY = (b'{\r\r\n "entry": {"status": "EFI_SUCCESS",\r\r\n  "value": 0},\r\r\n'
             b' "calls": []\r\r\n}')


class FramingTest(unittest.TestCase):
    def test_sound_logs_give_the_document(self):
        cases = [
            ("bytes, carriage returns doubled", framed(GOOD_BODY)),
            ("text", framed(GOOD_BODY).decode("latin-1")),
            ("escape sequence inside the report",
             framed(GOOD_BODY.replace(b"entry", b"en\x1b[0mtry"))),
            ("markers padded with blanks", framed(GOOD_BODY, begin=b"  @@BPH-BEGIN ")),
        ]
        for name, log in cases:
            with self.subTest(name):
                document = framing.parse_report(log)
                self.assertEqual(document, {"entry": {"status": "EFI_SUCCESS", "value": 0},
                                            "calls": []})

    def test_unsound_logs_fail_with_one_line(self):
        cases = [
            ("no output", b"", "no @@BPH-BEGIN line; console ends: (no output)"),
            ("crash before the report",
             NOISE_BEFORE + b"\r\nUnhandled exception 14\r\n",
             "console ends: Unhandled exception 14"),
            ("missing END", framed(GOOD_BODY, end=None, done=None), "no @@BPH-END after"),
            ("missing DONE", framed(GOOD_BODY, done=None), "no @@BPH-DONE after @@BPH-END"),
            ("DONE before END", framed(GOOD_BODY, end=b"@@BPH-DONE", done=b"@@BPH-END"),
             "no @@BPH-DONE after @@BPH-END"),
            ("cut in the middle", framed(GOOD_BODY[:30], end=None, done=None), "no @@BPH-END"),
            ("garbled JSON", framed(b'{"entry": {"status": "EFI_SUC\x01'), "invalid JSON"),
            ("not an object", framed(b"[1, 2]"), "a JSON list, not an object"),
            ("repeated", framed(GOOD_BODY) + framed(GOOD_BODY), "framing repeated"),
            ("marker inside a line", framed(GOOD_BODY, begin=b"x@@BPH-BEGIN"), "no @@BPH-BEGIN"),
            ("harness failure",
             NOISE_BEFORE + b"@@HARNESS-FAIL LoadImage: EFI_NOT_FOUND\r\n" + NOISE_AFTER,
             "harness failed: LoadImage: EFI_NOT_FOUND"),
            ("harness failure after a whole report",
             framed(GOOD_BODY) + b"@@HARNESS-FAIL GCD rule broken\r\n", "harness failed: GCD rule"),
            ("harness failure without a reason", b"@@HARNESS-FAIL\r\n",
             "harness failed: (no reason given)"),
        ]
        for name, log, expected in cases:
            with self.subTest(name):
                with self.assertRaises(framing.FramingError) as caught:
                    framing.parse_report(log)
                self.assertIn(expected, str(caught.exception))
                self.assertNotIn("\n", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
