"""Which report fields the harness observes and which it computes, checked
against the fields dxesim's reports really have (the harness writes the
same keys)."""

import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))

from runner import compare, report_fields  # noqa: E402

DXESIM = os.path.join(ROOT, "build", "bin", "dxesim")
IMAGE = os.path.join(ROOT, "build", "efi", "BoardPolicyDxe.efi")
# Between them every section holds an entry: faults, late installs, a
# registration and a dispatch.
OPTION_LISTS = ((), ("--late", "awaited", "--fail-call", "AllocatePool:2", "--pci-io-reinstall"),
                ("--late", "controller-list", "--pci-io-multiple", "2"))


def leaf_fields(value, path=""):
    """Each field's path, with "[]" for a list index."""
    if isinstance(value, dict) and value:
        return {leaf for key, item in value.items()
                for leaf in leaf_fields(item, "%s.%s" % (path, key) if path else key)}
    if isinstance(value, list) and value:
        return {leaf for item in value for leaf in leaf_fields(item, path + "[]")}
    return {path}


def report_of(options):
    done = subprocess.run([DXESIM, "--json"] + list(options) + [IMAGE], capture_output=True,
                          text=True, check=False)
    if not done.stdout:
        raise RuntimeError("dxesim %s: %s" % (" ".join(options), done.stderr.strip()))
    return json.loads(done.stdout)


class ReportFieldsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fields = set()
        for options in OPTION_LISTS:
            cls.fields |= leaf_fields(report_of(options))

    def test_every_field_says_where_it_comes_from_and_every_row_names_one(self):
        self.assertGreater(len(self.fields), 100)
        for field in sorted(self.fields):
            with self.subTest(field=field):
                self.assertIn(report_fields.origin(field),
                              (report_fields.OBSERVED, report_fields.COMPUTED))
        for name, _ in report_fields.FIELDS:
            with self.subTest(row=name):
                self.assertTrue(any(report_fields.origin(field) is not None and
                                    (field == name or field.startswith((name + ".", name + "[")))
                                    for field in self.fields))

    def test_origin_by_field(self):
        cases = [
            ("events[3].signals", report_fields.COMPUTED),
            ("events[3].pending", report_fields.COMPUTED),
            ("events[3].notifies", report_fields.OBSERVED),
            ("registrations[0].removed", report_fields.COMPUTED),
            ("gcd[0].attributes", report_fields.COMPUTED),
            ("gcd_windows[11].whole", report_fields.COMPUTED),
            ("pool.blocks[1].serial", report_fields.COMPUTED),
            ("pool.blocks[1].size", report_fields.OBSERVED),
            ("pool.failed_allocations", report_fields.COMPUTED),
            ("controller_list.records[0].device_path_hex", report_fields.OBSERVED),
            ("call_log[7].args[2].value", report_fields.OBSERVED),
            ("setup", report_fields.COMPUTED),
            ("setups", None),
        ]
        for field, expected in cases:
            with self.subTest(field=field):
                self.assertEqual(report_fields.origin(field), expected)

    def test_the_readme_and_the_harness_doc_name_every_computed_field(self):
        for page in ("README.md", os.path.join("docs", "uboot-harness.md")):
            with open(os.path.join(ROOT, page)) as source:
                text = " ".join(source.read().split())
            for name in report_fields.computed():
                with self.subTest(page=page, field=name):
                    self.assertTrue("`%s`" % name in text, "%s lacks `%s`" % (page, name))

    def test_a_difference_says_when_the_harness_computed_the_field(self):
        cases = [
            ("events[0].signals", "events[0].signals: dxesim 1, uboot 2 (computed by the harness)"),
            ("events[0].notifies", "events[0].notifies: dxesim 1, uboot 2"),
        ]
        for path, text in cases:
            with self.subTest(path=path):
                self.assertEqual(compare.Difference(path, 1, 2).text(), text)


if __name__ == "__main__":
    unittest.main()
