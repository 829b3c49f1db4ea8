"""irradsim-batch check: one small fixture per finding, the bundled example
clean, and the findings that say the run fails confirmed by the program."""

import io
import os
import unittest
from types import SimpleNamespace

from support import (BATCH, BINARY, CASE, EXAMPLES, PARAMETERS, TABLE,
                     RunDir, crlf, first_records, replace_line, run_command)

from irradsim.checks import (InputsRefused, check_batch, check_directory,
                             exit_status)

P, T = PARAMETERS, TABLE


def table_with(number, text, table=T):
    return replace_line(table, number, text)


def reversed_table():
    return crlf(*reversed(T.split(b"\r\n")[:-1]))


def nanometre_table():
    lines = []
    for line in T.split(b"\r\n")[:-1]:
        fields = line.split()
        lines.append(b" ".join([b"%.1f" % (float(fields[0]) * 1000)]
                               + fields[1:]))
    return crlf(*lines)


def with_record_field(number, column, text, table=T):
    fields = table.split(b"\r\n")[number - 1].split()
    fields[column] = text.encode()
    return table_with(number, b" ".join(fields), table)


# (name, parameter file, table, kind of the finding expected, its line or
# None, the exit status).  Every fixture differs from the bundled example
# in one place.
CASES = [
    ("LF line ends", P.replace(b"\r\n", b"\n"), T, "lf-only", None, 1),
    ("CR line ends", P.replace(b"\r\n", b"\r"), T, "cr-only", None, 1),
    ("one LF line end", P.replace(b"\r\n", b"\n", 1), T,
     "mixed-line-ends", 1, 1),
    ("byte-order mark", b"\xef\xbb\xbf" + P, T, "byte-order-mark", 1, 1),
    ("data after control-Z", P + b"\x1a9 9\r\n", T, "after-control-z", 8, 0),
    ("decimal commas", replace_line(P, 2, "0,15 1,14 0.34 1.42 37 1013 172 "
                                    "300"), T, "extra-values", 2, 1),
    ("first line short", replace_line(P, 1, "2 1"), T, "swallowed-line", 2,
     1),
    ("table record short", P, table_with(4, "0.3078 930.1 0 0"),
     "swallowed-line", 5, 1),
    ("table record over two lines", P,
     table_with(4, b"0.3078 930.1\r\n0 0 0"), "record-over-lines", 4, 0),
    ("a typo in a number", replace_line(P, 5, "40 46.7Q2"), T,
     "read-failure", 5, 1),
    ("integer truncated", replace_line(P, 1, "2 1 4.5"), T, "truncated", 1,
     0),
    ("null zenith", replace_line(P, 4, ",24.12"), T, "null-value", 4, 0),
    ("negative aerosol depth", replace_line(
        P, 2, "-0.15 1.14 0.34 1.42 37 1013 172 300"), T, "range:TAU5", 2, 1),
    ("dense aerosol", replace_line(
        P, 2, "7 1.14 0.34 1.42 37 1013 172 300"), T, "range:TAU5", 2, 0),
    ("aerosol depth beyond any", replace_line(
        P, 2, "12 1.14 0.34 1.42 37 1013 172 300"), T, "range:TAU5", 2, 1),
    ("exponent beyond any aerosol", replace_line(
        P, 2, "0.15 5 0.34 1.42 37 1013 172 300"), T, "range:ALPHA", 2, 1),
    ("ozone in Dobson units", replace_line(
        P, 2, "0.15 1.14 340 1.42 37 1013 172 300"), T, "range:O3", 2, 1),
    ("water in mm", replace_line(P, 2, "0.15 1.14 0.34 14.2 37 1013 172 "
                                 "300"), T, "range:W", 2, 0),
    ("negative water", replace_line(P, 2, "0.15 1.14 0.34 -1 37 1013 172 "
                                    "300"), T, "range:W", 2, 1),
    ("water beyond any", replace_line(P, 2, "0.15 1.14 0.34 25 37 1013 172 "
                                      "300"), T, "range:W", 2, 1),
    ("tilt beyond 180", replace_line(P, 2, "0.15 1.14 0.34 1.42 200 1013 172"
                                     " 300"), T, "range:TILT", 2, 1),
    ("pressure in Pa", replace_line(P, 2, "0.15 1.14 0.34 1.42 37 101325 172"
                                    " 300"), T, "range:SPR", 2, 1),
    ("day 400", replace_line(P, 2, "0.15 1.14 0.34 1.42 37 1013 400 300"), T,
     "range:NDAY", 2, 1),
    ("surface code 4", replace_line(P, 1, "4 1 4"), T, "range:ISURF", 1, 1),
    ("units code 0", replace_line(P, 1, "2 0 4"), T, "range:NUNITS", 1, 1),
    ("no sun position", replace_line(P, 1, "2 1 0"), T, "no-positions", 1, 0),
    ("positions not read", replace_line(P, 1, "2 1 3"), T,
     "lines-not-read", 7, 0),
    ("NUMSPT above the positions", replace_line(P, 1, "2 1 5"), T,
     "numspt-above-positions", 1, 1),
    ("NSPEC above the records", replace_line(
        P, 2, "0.15 1.14 0.34 1.42 37 1013 172 301"), T,
     "nspec-above-records", 2, 1),
    ("NSPEC 0", replace_line(P, 2, "0.15 1.14 0.34 1.42 37 1013 172 0"), T,
     "no-records", 2, 0),
    ("zenith beyond the air-mass formula", replace_line(P, 7, "94 88.45"), T,
     "zenith-air-mass", 7, 1),
    ("zenith below the horizon", replace_line(P, 7, "91 88.45"), T,
     "zenith-below-horizon", 7, 1),
    ("incidence beyond 90", replace_line(P, 7, "75 98.45"), T,
     "incidence-beyond-90", 7, 1),
    ("incidence not on the surface", replace_line(P, 5, "40 1"), T,
     "incidence-geometry", 5, 0),
    ("reflectance points not ascending", replace_line(
        P, 3, "0.30 0.08 0.80 0.10 0.70 0.30 1.30 0.30 2.50 0.10 4.00 0.05"),
     T, "reflectance-order", 3, 1),
    ("reflectance above 1", replace_line(
        P, 3, "0.30 0.08 0.70 1.10 0.80 0.30 1.30 0.30 2.50 0.10 4.00 0.05"),
     T, "reflectance-range", 3, 1),
    ("reflectance ending short", replace_line(
        P, 3, "0.30 0.08 0.70 0.10 0.80 0.30 1.30 0.30 2.50 0.10 3.90 0.05"),
     T, "reflectance-short", 3, 0),
    ("reflectance extrapolated below 0", replace_line(
        P, 3, "0.30 0.08 0.70 0.10 0.80 0.30 1.30 0.30 2.50 0.10 3.00 0.05"),
     T, "reflectance-out-of-range", 290, 1),
    ("reflectance points closer than the table", replace_line(
        P, 2, "0.15 1.14 0.34 1.42 37 1013 172 4"), crlf(
            "0.3 500 0 0 0", "0.75 1500 0 0 0", "1.5 700 0 0 0",
            "2.0 300 0 0 0"), "reflectance-lag", 3, 0),
    ("wavelengths descending", P, reversed_table(), "wavelength-order", 2, 1),
    ("wavelengths in nanometres", P, nanometre_table(), "nanometres", 1, 1),
    ("negative wavelength", P, with_record_field(3, 0, "-0.3052"),
     "wavelength-not-positive", 3, 1),
    ("wavelength -0", P, with_record_field(1, 0, "-0"),
     "wavelength-not-positive", 1, 1),
    ("negative water coefficient", P, with_record_field(9, 2, "-0.1"),
     "negative-abw", 9, 1),
    ("negative extraterrestrial value", P, with_record_field(9, 1, "-5"),
     "negative-etr", 9, 1),
    ("zero extraterrestrial value", P, with_record_field(6, 1, "0"),
     "zero-etr", 6, 1),
    ("value beyond single range", P, with_record_field(6, 3, "1e39"),
     "not-finite", 6, 1),
]


def kinds(findings):
    return {f.kind for f in findings}


class Findings(unittest.TestCase):

    def test_bundled_example_is_clean(self):
        self.assertEqual(check_directory(EXAMPLES), [])

    def test_each_finding(self):
        for name, parameters, table, kind, line, status in CASES:
            with self.subTest(name):
                run = RunDir(self, {"IRRADSIM_TAPE1.txt": parameters,
                                    "IRRADSIM_TAPE2.txt": table})
                findings = check_directory(run.path)
                found = [f for f in findings if f.kind == kind]
                self.assertTrue(found, [f.render() for f in findings])
                if line is not None:
                    self.assertIn(line, found[0].lines, found[0].render())
                self.assertEqual(exit_status(findings), status,
                                 [f.render() for f in findings])

    def test_zero_extraterrestrial_value_harmless_on_a_horizontal_surface(self):
        run = RunDir(self, {
            "IRRADSIM_TAPE1.txt": replace_line(P, 1, "3 1 4"),
            "IRRADSIM_TAPE2.txt": with_record_field(6, 1, "0")})
        self.assertNotIn("zero-etr", kinds(check_directory(run.path)))

    def test_files_missing_or_report_there(self):
        run = RunDir(self, {"IRRADSIM_TAPE1.txt": P})
        findings = check_directory(run.path)
        self.assertEqual(kinds(findings), {"missing"})
        self.assertEqual(exit_status(findings), 2)
        run.write("IRRADSIM_TAPE2.txt", T)
        run.write("IRRADSIM_OUTPUT.txt", b"an earlier report\r\n")
        findings = check_directory(run.path)
        self.assertEqual(kinds(findings), {"report-exists"})
        self.assertEqual(exit_status(findings), 1)


@unittest.skipUnless(BINARY, "IRRADSIM_BIN is not set")
class ProgramAgrees(unittest.TestCase):
    """Where a finding says the run fails, the program fails; where it says
    the values come out as asterisks or negative, they do."""

    FAILING = ["LF line ends", "byte-order mark", "a typo in a number",
               "NUMSPT above the positions", "NSPEC above the records",
               "negative wavelength", "wavelength -0", "table record short"]

    def run_case(self, name):
        case = next(c for c in CASES if c[0] == name)
        run = RunDir(self, {"IRRADSIM_TAPE1.txt": case[1],
                            "IRRADSIM_TAPE2.txt": case[2]})
        status, _ = run.run_program()
        report = run.read("IRRADSIM_OUTPUT.txt") \
            if os.path.exists(run.join("IRRADSIM_OUTPUT.txt")) else b""
        return status, report

    def test_failing_runs(self):
        for name in self.FAILING:
            with self.subTest(name):
                status, _ = self.run_case(name)
                self.assertEqual(status, 4)

    def test_wrong_values(self):
        from irradsim.formats.report import parse_report
        status, report = self.run_case("zero extraterrestrial value")
        self.assertEqual(status, 0)
        line = parse_report(report).positions[0].lines[5]
        self.assertTrue(line[1].starred and line[3].starred)
        status, report = self.run_case("incidence beyond 90")
        last = parse_report(report).positions[3]
        self.assertTrue(any(v[1].value < 0 for v in last.lines))
        status, report = self.run_case("zenith beyond the air-mass formula")
        self.assertTrue(parse_report(report).positions[3].fields["AM"].starred)


class BatchFindings(unittest.TestCase):
    """The checks of a batch's runs name the case key that gave an item,
    not the parameter file that the batch wrote."""

    # (name, the parameter file of both runs, kind of the finding, its
    # level, where it is named)
    CASES = [
        ("beyond the usual range", replace_line(
            P, 2, "7 1.14 0.34 1.42 37 1013 172 300"), "range:TAU5",
         "warning", "case.toml: [atmosphere] tau5 or the times file's column "
         "tau5 (the program's TAU5)"),
        ("beyond the accepted range", replace_line(
            P, 2, "0.15 5 0.34 1.42 37 1013 172 300"), "range:ALPHA",
         "error", "case.toml: [atmosphere] alpha or the times file's column "
         "alpha (the program's ALPHA)"),
        ("found against the table", replace_line(
            P, 3, "0.30 0.08 0.70 0.10 0.80 0.30 1.30 0.30 2.50 0.10 3.90 "
            "0.05"), "reflectance-short", "warning",
         "case.toml: [reflectance] points (the program's RFWAV6)"),
        ("about no item", replace_line(
            P, 2, "0.15 1.14 0.34 1.42 37 1013 172 300 9"), "extra-values",
         "error", "the parameter file of run 1, line 2"),
    ]

    def check(self, parameters, force=True):
        runs = [SimpleNamespace(index=i, parameter_file=parameters)
                for i in (0, 1)]
        stream = io.StringIO()
        findings = check_batch(SimpleNamespace(path="table.txt", data=T),
                               runs, force=force, stream=stream,
                               source="case.toml")
        return findings, stream.getvalue()

    def test_each_finding_names_where_its_value_came_from(self):
        for name, parameters, kind, level, where in self.CASES:
            with self.subTest(name):
                findings, shown = self.check(parameters)
                found = [f for f in findings if f.kind == kind]
                self.assertEqual(len(found), 1, shown)
                self.assertEqual(found[0].level, level)
                self.assertTrue(found[0].render().startswith(
                    "%s: %s: " % (where, level)), found[0].render())
                self.assertIn(where, shown)

    def test_refusal_names_the_case_key(self):
        with self.assertRaises(InputsRefused) as raised:
            self.check(self.CASES[1][1], force=False)
        self.assertIn("case.toml: [atmosphere] alpha", str(raised.exception))


@unittest.skipUnless(BINARY, "IRRADSIM_BIN is not set")
class BatchRefusal(unittest.TestCase):
    """irradsim-batch run checks its table and parameter files once and
    refuses a case that would give wrong results, unless --force."""

    def batch(self, table, *options, case=CASE):
        run = RunDir(self, {"case.toml": case, "table.txt": table})
        result = run_command(BATCH, "run", run.join("case.toml"), "-o",
                             run.join("out.nc"), "--binary", BINARY,
                             *options)
        return result, os.path.exists(run.join("out.nc"))

    def test_clean_case_runs_without_findings(self):
        result, written = self.batch(first_records(20))
        self.assertEqual((result.returncode, written), (0, True),
                         result.stderr)
        self.assertNotIn("warning", result.stderr)

    def test_an_unusual_case_value_is_a_warning_naming_its_key(self):
        result, written = self.batch(
            first_records(20), case=CASE.replace("tau5 = 0.12", "tau5 = 7"))
        self.assertEqual((result.returncode, written), (0, True),
                         result.stderr)
        self.assertIn("[atmosphere] tau5 or the times file's column tau5 "
                      "(the program's TAU5): warning: TAU5 = 7 is above 0..5",
                      result.stderr)

    def test_refused_unless_forced(self):
        for name, table in (
                ("zero extraterrestrial value",
                 with_record_field(6, 1, "0", first_records(20))),
                ("descending wavelengths",
                 crlf(*reversed(first_records(20).split(b"\r\n")[:-1])))):
            with self.subTest(name):
                result, written = self.batch(table)
                self.assertEqual((result.returncode, written), (2, False),
                                 result.stderr)
                self.assertIn("table.txt, line", result.stderr)
                self.assertIn("--force", result.stderr)
                result, written = self.batch(table, "--force")
                self.assertEqual((result.returncode, written), (0, True),
                                 result.stderr)
                self.assertIn("error (--force: running anyway)",
                              result.stderr)


class Command(unittest.TestCase):

    def test_output_and_status(self):
        run = RunDir(self, {
            "IRRADSIM_TAPE1.txt": replace_line(
                P, 2, "0,15 1,14 0.34 1.42 37 1013 172 300"),
            "IRRADSIM_TAPE2.txt": T})
        result = run_command(BATCH, "check", run.path)
        self.assertEqual(result.returncode, 1, result.stderr)
        first = result.stdout.splitlines()[0]
        self.assertTrue(first.startswith(
            os.path.join(run.path, "IRRADSIM_TAPE1.txt") + ", line 2: error:"),
            first)
        self.assertIn("decimal comma", first)
        result = run_command(BATCH, "check", cwd=EXAMPLES)
        self.assertEqual((result.returncode, result.stdout.strip()),
                         (0, "irradsim-batch check: no findings"))


if __name__ == "__main__":
    unittest.main()
