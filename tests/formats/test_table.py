"""irradsim-batch table: CSV -> table -> the program's run -> the report's
values, the exact singles read, and every refusal (nothing written)."""

import os
import unittest

import numpy as np

from support import BATCH, BINARY, RunDir, crlf, run_command

from irradsim.checks import read_records
from irradsim.formats.report import parse_report

# Values chosen to need care: many digits, tiny and large magnitudes, a
# value next to a midpoint between two singles.
CSV = """wavelength_nm,etr,abw,abo,abg
300,0.4512345678,0,10.123456789,0
305.5,0.7,1e-7,4.5,0
400,1.5,0,0.0316227766016838,0
550,1.9,0.001,0.085,0.000001
1000.25,0.7,2.5,0,0.3
"""


def build(run, text, *options, name="data.csv"):
    source = run.write(name, text)
    result = run_command(BATCH, "table", source, "-o",
                         run.join("IRRADSIM_TAPE2.txt"), *options)
    return result


class RoundTrip(unittest.TestCase):

    def test_the_program_reads_the_nearest_singles(self):
        run = RunDir(self)
        result = build(run, CSV, "--etr-units", "W/m2/nm")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("5 records, 0.3 to 1.00025 um", result.stderr)
        data = run.read("IRRADSIM_TAPE2.txt")
        self.assertTrue(data.endswith(b"\r\n"))
        self.assertEqual(data.count(b"\r\n"), 5)
        table, findings = read_records("IRRADSIM_TAPE2.txt", data)
        self.assertEqual(findings, [])
        rows = [[float(v) for v in line.split(",")]
                for line in CSV.splitlines()[1:]]
        expected = np.array([[r[0] / 1000, r[1] * 1000] + r[2:]
                             for r in rows]).astype(np.float32)
        read = np.array([r[1:] for r in table.records], dtype=np.float32)
        np.testing.assert_array_equal(read, expected)

    @unittest.skipUnless(BINARY, "IRRADSIM_BIN is not set")
    def test_run_and_report(self):
        # A clear, empty atmosphere (TAU5, O3, W and SPR 0) leaves the
        # direct normal value the extraterrestrial one times ERV.
        run = RunDir(self)
        result = build(run, CSV, "--etr-units", "W/m2/nm")
        self.assertEqual(result.returncode, 0, result.stderr)
        run.write("IRRADSIM_TAPE1.txt", crlf(
            "3 1 1", "0 1.14 0 0 0 0 172 5",
            "0.3 0.1 0.5 0.1 0.7 0.2 1.0 0.2 2.0 0.1 4.0 0.1", "30 0"))
        status, stdout = run.run_program()
        self.assertEqual(status, 0, stdout)
        report = parse_report(run.read("IRRADSIM_OUTPUT.txt"))
        erv = report.fields["ERV"].value
        lines = report.positions[0].lines
        self.assertEqual([line[0].text.strip() for line in lines],
                         ["0.3000", "0.3055", "0.4000", "0.5500",
                          "1.0002"])  # the single of 1.00025 lies below
        for line, etr in zip(lines, [451.2345678, 700, 1500, 1900, 700]):
            self.assertAlmostEqual(line[2].value, etr * erv,
                                   delta=etr * 1e-4 + 1e-4)


class Refusals(unittest.TestCase):

    CASES = [
        ("no wavelength column", "etr,abw,abo,abg\n1,0,0,0\n", "line 1"),
        ("both wavelength columns",
         "wavelength_um,wavelength_nm,etr,abw,abo,abg\n0.3,300,1,0,0,0\n",
         "line 1"),
        ("a coefficient missing", "wavelength_um,etr,abw,abo\n0.3,1,0,0\n",
         "no column abg"),
        ("descending", "wavelength_um,etr,abw,abo,abg\n0.4,1,0,0,0\n"
         "0.3,1,0,0,0\n", "line 3"),
        ("repeated", "wavelength_um,etr,abw,abo,abg\n0.3,1,0,0,0\n"
         "0.3,1,0,0,0\n", "line 3"),
        ("the same single", "wavelength_um,etr,abw,abo,abg\n0.3,1,0,0,0\n"
         "0.30000000001,1,0,0,0\n", "same single-precision number"),
        ("negative etr", "wavelength_um,etr,abw,abo,abg\n0.3,-1,0,0,0\n",
         "line 2: etr must be 0 or more"),
        ("negative coefficient",
         "wavelength_um,etr,abw,abo,abg\n0.3,1,0,-0.5,0\n",
         "line 2: abo must be 0 or more"),
        ("minus zero wavelength",
         "wavelength_um,etr,abw,abo,abg\n-0,1,0,0,0\n", "must be above 0"),
        ("a wavelength 0 as a single",
         "wavelength_um,etr,abw,abo,abg\n1e-50,1,0,0,0\n0.3,1,0,0,0\n",
         "line 2: wavelength_um = 1e-50 is 0 as the program's single"),
        ("not a number", "wavelength_um,etr,abw,abo,abg\n0.3,1;5,0,0,0\n",
         "line 2: etr must be a number"),
        ("empty cell", "wavelength_um,etr,abw,abo,abg\n0.3,,0,0,0\n",
         "line 2: etr must be a number"),
        ("infinity", "wavelength_um,etr,abw,abo,abg\n0.3,inf,0,0,0\n",
         "finite"),
        ("beyond single range",
         "wavelength_um,etr,abw,abo,abg\n0.3,1e39,0,0,0\n", "single-precision"),
        ("nanometres as micrometres",
         "wavelength_um,etr,abw,abo,abg\n300,1,0,0,0\n", "wavelength_nm"),
        ("no records", "wavelength_um,etr,abw,abo,abg\n", "no records"),
    ]

    def test_each_refusal_writes_nothing(self):
        for name, text, message in self.CASES:
            with self.subTest(name):
                run = RunDir(self)
                result = build(run, text)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(sorted(os.listdir(run.path)), ["data.csv"])

    def test_table_onto_its_csv(self):
        run = RunDir(self)
        source = run.write("data.csv", CSV)
        result = run_command(BATCH, "table", source, "-o", source)
        self.assertEqual(result.returncode, 2)
        with open(source) as f:
            self.assertEqual(f.read(), CSV)


if __name__ == "__main__":
    unittest.main()
