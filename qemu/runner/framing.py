"""Finds the harness's report in a serial console log.

The harness prints a BEGIN line, the JSON document, an END line and a DONE
line, then resets the machine; on a failure of its own it prints HARNESS_FAIL
and a reason. U-Boot's own output may come before and after. The markers'
texts are read from the harness's qemu/harness/console_markers.h.
"""

import json
import os
import re

MARKERS_HEADER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                              "harness", "console_markers.h")
_MARKER_LINE = re.compile(r'^\s*constexpr\s+char\s+(\w+)\[\]\s*=\s*"([^"\\]*)"\s*;\s*$')
# The runner's name for each constant of the harness's header.
_MARKER_NAMES = {"BEGIN": "ReportBeginMarker", "END": "ReportEndMarker",
                 "DONE": "ReportDoneMarker", "HARNESS_FAIL": "HarnessFailMarker"}


def read_markers(text):
    """The markers from the header's text, by the runner's names; ValueError
    if one is missing, given twice, or not a plain line the console can show."""
    found = {}
    for line in text.splitlines():
        match = _MARKER_LINE.match(line)
        if not match:
            continue
        name, value = match.groups()
        if name in found:
            raise ValueError("marker %s defined twice" % name)
        found[name] = value
    markers = {}
    for ours, theirs in _MARKER_NAMES.items():
        value = found.get(theirs)
        if value is None:
            raise ValueError("marker %s missing" % theirs)
        if not value or not value.isprintable() or any(ch.isspace() for ch in value):
            raise ValueError("marker %s is not one plain word: %r" % (theirs, value))
        markers[ours] = value
    if len(set(markers.values())) != len(markers):
        raise ValueError("two markers share a text")
    return markers


def _load_markers():
    with open(MARKERS_HEADER, encoding="utf-8") as header:
        return read_markers(header.read())


_MARKERS = _load_markers()
BEGIN = _MARKERS["BEGIN"]
END = _MARKERS["END"]
DONE = _MARKERS["DONE"]
HARNESS_FAIL = _MARKERS["HARNESS_FAIL"]


class FramingError(Exception):
    """The console log holds no sound report; the message is one line."""


def console_lines(raw):
    """The log as text lines: bytes decoded leniently, carriage returns and
    the terminal's escape sequences dropped."""
    if isinstance(raw, bytes):
        raw = raw.decode("utf-8", errors="replace")
    text = _strip_escapes(raw.replace("\r", ""))
    return text.split("\n")


def _strip_escapes(text):
    out = []
    i = 0
    while i < len(text):
        if text[i] == "\x1b":
            i += 1
            if i < len(text) and text[i] == "[":
                i += 1
                while i < len(text) and not ("@" <= text[i] <= "~"):
                    i += 1
            i += 1
            continue
        out.append(text[i])
        i += 1
    return "".join(out)


def last_words(lines, count=1):
    """The last non-empty lines, joined: what a failure message quotes."""
    kept = [line.strip() for line in lines if line.strip()]
    return " | ".join(kept[-count:]) if kept else "(no output)"


def _marker_indices(lines, marker):
    return [i for i, line in enumerate(lines) if line.strip() == marker]


def parse_report(raw):
    """The harness's JSON document from a console log, or FramingError."""
    lines = console_lines(raw)
    for line in lines:
        # U-Boot may leave a partial line in front of it.
        at = line.find(HARNESS_FAIL)
        if at >= 0:
            reason = line[at + len(HARNESS_FAIL):].strip() or "(no reason given)"
            raise FramingError("harness failed: " + reason)
    begins = _marker_indices(lines, BEGIN)
    ends = _marker_indices(lines, END)
    dones = _marker_indices(lines, DONE)
    if not begins:
        raise FramingError("no %s line; console ends: %s" % (BEGIN, last_words(lines)))
    if len(begins) > 1 or len(ends) > 1 or len(dones) > 1:
        raise FramingError("report framing repeated (%d BEGIN, %d END, %d DONE)" %
                           (len(begins), len(ends), len(dones)))
    begin = begins[0]
    if not ends or ends[0] < begin:
        raise FramingError("no %s after %s; console ends: %s" % (END, BEGIN, last_words(lines)))
    end = ends[0]
    if not dones or dones[0] < end:
        raise FramingError("no %s after %s; console ends: %s" % (DONE, END, last_words(lines)))
    body = "\n".join(lines[begin + 1:end])
    try:
        document = json.loads(body)
    except ValueError as error:
        raise FramingError("invalid JSON between the markers: %s" % error) from None
    if not isinstance(document, dict):
        raise FramingError("the report is a JSON %s, not an object" % type(document).__name__)
    return document
