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


BEGIN = framing.BEGIN.encode()
END = framing.END.encode()
DONE = framing.DONE.encode()
FAIL = framing.HARNESS_FAIL.encode()


def framed(body, begin=BEGIN, end=END, done=DONE):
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
            ("markers padded with blanks", framed(GOOD_BODY, begin=b"  " + BEGIN + b" ")),
        ]
        for name, log in cases:
            with self.subTest(name):
                document = framing.parse_report(log)
                self.assertEqual(document, {"entry": {"status": "EFI_SUCCESS", "value": 0},
                                            "calls": []})

    def test_unsound_logs_fail_with_one_line(self):
        cases = [
            ("no output", b"", "no %s line; console ends: (no output)" % framing.BEGIN),
            ("crash before the report",
             NOISE_BEFORE + b"\r\nUnhandled exception 14\r\n",
             "console ends: Unhandled exception 14"),
            ("missing END", framed(GOOD_BODY, end=None, done=None), "no %s after" % framing.END),
            ("missing DONE", framed(GOOD_BODY, done=None),
             "no %s after %s" % (framing.DONE, framing.END)),
            ("DONE before END", framed(GOOD_BODY, end=DONE, done=END),
             "no %s after %s" % (framing.DONE, framing.END)),
            ("cut in the middle", framed(GOOD_BODY[:30], end=None, done=None), "no " + framing.END),
            ("garbled JSON", framed(b'{"entry": {"status": "EFI_SUC\x01'), "invalid JSON"),
            ("not an object", framed(b"[1, 2]"), "a JSON list, not an object"),
            ("repeated", framed(GOOD_BODY) + framed(GOOD_BODY), "framing repeated"),
            ("marker inside a line", framed(GOOD_BODY, begin=b"x" + BEGIN), "no " + framing.BEGIN),
            ("harness failure",
             NOISE_BEFORE + FAIL + b" LoadImage: EFI_NOT_FOUND\r\n" + NOISE_AFTER,
             "harness failed: LoadImage: EFI_NOT_FOUND"),
            ("harness failure after a whole report",
             framed(GOOD_BODY) + FAIL + b" GCD rule broken\r\n", "harness failed: GCD rule"),
            ("harness failure without a reason", FAIL + b"\r\n",
             "harness failed: (no reason given)"),
        ]
        for name, log, expected in cases:
            with self.subTest(name):
                with self.assertRaises(framing.FramingError) as caught:
                    framing.parse_report(log)
                self.assertIn(expected, str(caught.exception))
                self.assertNotIn("\n", str(caught.exception))



def header(**overrides):
    """A markers header; a name given None is left out, a name given text
    stands as that line instead."""
    lines = {"ReportBeginMarker": 'constexpr char ReportBeginMarker[] = "<b>";',
             "ReportEndMarker": 'constexpr char ReportEndMarker[] = "<e>";',
             "ReportDoneMarker": '  constexpr  char ReportDoneMarker[]="<d>" ;',
             "HarnessFailMarker": 'constexpr char HarnessFailMarker[] = "<f>";'}
    lines.update(overrides)
    body = [line for line in lines.values() if line is not None]
    return "#pragma once\n// constexpr char ReportEndMarker[] = \"old\";\nnamespace harness {\n" + \
        "\n".join(body) + "\n} // namespace harness\n"


class MarkersTest(unittest.TestCase):
    def test_sound_header_gives_each_marker_by_the_runners_name(self):
        self.assertEqual(framing.read_markers(header()),
                         {"BEGIN": "<b>", "END": "<e>", "DONE": "<d>", "HARNESS_FAIL": "<f>"})

    def test_unsound_header_is_refused(self):
        cases = [
            ("missing", header(ReportDoneMarker=None), "ReportDoneMarker missing"),
            ("escaped quote", header(ReportEndMarker='constexpr char ReportEndMarker[] = "a\\"b";'),
             "ReportEndMarker missing"),
            ("not an array of char",
             header(ReportBeginMarker='constexpr CHAR16 ReportBeginMarker[] = "<b>";'),
             "ReportBeginMarker missing"),
            ("twice", header(Extra='constexpr char ReportEndMarker[] = "<x>";'), "defined twice"),
            ("empty", header(HarnessFailMarker='constexpr char HarnessFailMarker[] = "";'),
             "not one plain word"),
            ("blank inside", header(ReportEndMarker='constexpr char ReportEndMarker[] = "<e> x";'),
             "not one plain word"),
            ("control character",
             header(ReportEndMarker='constexpr char ReportEndMarker[] = "<e>\x01";'),
             "not one plain word"),
            ("shared text", header(ReportDoneMarker='constexpr char ReportDoneMarker[] = "<e>";'),
             "share a text"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError) as caught:
                    framing.read_markers(text)
                self.assertIn(expected, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
