"""irradsim-report csv --partial: the completed positions and lines of a
report whose run failed, marked; without it the refusal stays; asterisks
for the header's counts are refused either way."""

import csv
import io
import unittest

from support import (BINARY, PARAMETERS, REPORT, TABLE, RunDir, first_records,
                     replace_line, run_command)


def csv_of(run, *options):
    result = run_command(REPORT, "csv", run.join("IRRADSIM_OUTPUT.txt"),
                         "-o", "-", *options)
    rows = list(csv.DictReader(io.StringIO(result.stdout))) \
        if result.returncode == 0 else None
    return result, rows


def marks(rows):
    """(position, partial) -> number of rows."""
    counts = {}
    for row in rows:
        key = (row["position"], row["partial"])
        counts[key] = counts.get(key, 0) + 1
    return counts


@unittest.skipUnless(BINARY, "IRRADSIM_BIN is not set")
class FailedRuns(unittest.TestCase):

    def failed_run(self, parameters, table):
        run = RunDir(self, {"IRRADSIM_TAPE1.txt": parameters,
                            "IRRADSIM_TAPE2.txt": table})
        status, _ = run.run_program()
        self.assertEqual(status, 4)
        return run

    def test_runs_that_failed(self):
        # NUMSPT 5 with four positions given: the four are whole
        missing = self.failed_run(replace_line(PARAMETERS, 1, "2 1 5"), TABLE)
        # its report cut inside the second position
        cut = RunDir(self)
        lines = missing.read("IRRADSIM_OUTPUT.txt").split(b"\r\n")
        second = [i for i, l in enumerate(lines) if l.startswith(b"  Z ")][1]
        cut.write("IRRADSIM_OUTPUT.txt", b"\r\n".join(
            lines[:second + 3 + 10]) + b"\r\n")
        cases = [
            # the table too short: position 1 stops at record 150
            ("table short", self.failed_run(PARAMETERS, first_records(150)),
             {("1", "true"): 150}, "1 of 4 sun positions; position 1 has "
             "150"),
            ("a position missing", missing,
             {(str(p), "false"): 300 for p in range(1, 5)},
             "4 of 5 sun positions"),
            ("cut in position 2", cut,
             {("1", "false"): 300, ("2", "true"): 10},
             "position 2 has 10"),
        ]
        for name, run, expected, note in cases:
            with self.subTest(name):
                result, _ = csv_of(run)
                self.assertEqual(result.returncode, 2)
                self.assertIn("--partial", result.stderr)
                result, rows = csv_of(run, "--partial")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(marks(rows), expected)
                self.assertIn(note, result.stderr)


class Header(unittest.TestCase):

    def test_asterisks_for_the_counts_are_refused(self):
        report = ("  NUNITS=     1   NUMSPT=     0\r\n\r\n"
                  "  NDAY =    172   ERV   = 0.9674\r\n"
                  "  TAU5 =   0.15   ALPHA=   1.14   W    =   1.42   O3   = "
                  " 0.340\r\n" + "".join(
                      "  W%d=  0.30  R%d=  0.08\r\n" % (k, k)
                      for k in range(1, 7)) + "\r\n")
        run = RunDir(self, {"IRRADSIM_OUTPUT.txt": report})
        result, rows = csv_of(run, "--partial")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(rows, [])
        self.assertNotIn("note: the report ends early", result.stderr)
        for name, units in (("NUNITS", "  NUNITS=******   NUMSPT=     0"),
                            ("NUMSPT", "  NUNITS=     1   NUMSPT=******")):
            run.write("IRRADSIM_OUTPUT.txt", units + report[report.index(
                "\r\n"):])
            for options in ((), ("--partial",)):
                with self.subTest(name, options=options):
                    result, _ = csv_of(run, *options)
                    self.assertEqual(result.returncode, 2)
                    self.assertIn("line 1: %s shows asterisks" % name,
                                  result.stderr)


if __name__ == "__main__":
    unittest.main()
