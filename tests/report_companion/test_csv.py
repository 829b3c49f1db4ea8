"""irradsim-report csv: the report's values, line by line, in a tidy CSV."""

import csv
import io
import os
import runpy
import sys
import unittest

from support import SCRIPT, TempDir, fixture, fixture_lines, crlf, run

RUN_COLUMNS = ["surface", "NUNITS", "NDAY", "ERV", "TAU5", "ALPHA", "W", "O3",
               "position", "Z", "TILT", "AI", "AM", "SPR", "AMP", "AMO"]
# the batch's names of the same values
ENERGY = ["wavelength_um", "global", "direct_normal", "diffuse"]
PHOTON_UM = ["wavelength_um", "global_photon_flux",
             "direct_normal_photon_flux"]
PHOTON_EV = ["photon_energy_eV", "global_photon_flux",
             "direct_normal_photon_flux"]


def rows(run_values, positions):
    """Expected rows: the run's values, then per position its values and
    spectral lines ("" marks an empty cell)."""
    out = []
    for number, (position, lines) in enumerate(positions, 1):
        for line in lines:
            out.append(list(run_values) + [str(number)] + list(position)
                       + list(line))
    return out


# fixture: (line columns, expected rows)
CASES = {
    "energy_normal.txt": (ENERGY, rows(
        ("normal", "1", "172", "0.9687", "0.27", "1.14", "1.42", "0.344"),
        [(("48.19", "48.19", "0", "1.50", "1013", "1.50", "1.50"),
          [("0.305", "6.9163", "3.3517", "3.5746"),
           ("0.31", "12.0815", "6.2234", "5.8581")])])),
    "photon_um_tilt.txt": (PHOTON_UM, rows(
        ("tilt", "2", "100", "1.0011", "0.1", "1.2", "1.5", "0.3"),
        [(("30", "37", "20", "1.15", "1000", "1.14", "1.15"),
          [("0.4", "3.216e16", "2.001e16"),
           ("0.6", "6.002e16", "4.441e16"),
           ("1.0", "2.123e16", "1.887e16")]),
         (("95", "37", "58.5", "22.31", "1000", "22.02", "11.87"),
          [("0.4", "-2.5e-3", "0"),
           ("0.6", "1.062e13", "5.146e12"),
           ("1.0", "3.781e13", "2.984e12")])])),
    "photon_ev_horizontal.txt": (PHOTON_EV, rows(
        ("horizontal", "3", "1", "1.0335", "0.1", "1.0", "1.5", "0.3"),
        [(("60", "0", "60", "1.99", "1013", "1.99", "1.98"),
          [("3.09963", "1.235e15", "6.789e14"),
           ("2.4797", "4.064e16", "6.017e16"),
           ("1.23985", "2.612e16", "1.266e16")])])),
    # ISURF 4 writes no header; NUNITS 0 takes the photon-energy shape.
    "no_header.txt": (PHOTON_EV, rows(
        ("", "0", "80", "1.0089", "0.15", "1.1", "1.2", "0.32"),
        [(("45", "25", "35", "1.41", "980", "1.37", "1.41"),
          [("2.06642", "9.877e16", "7.654e16"),
           ("1.65314", "1.2e17", "1.0e17")])])),
    # SPR of 10000, a not-a-number and a value too wide for its field.
    "asterisks.txt": (ENERGY, rows(
        ("tilt", "1", "15", "1.033", "0.05", "1.3", "0.5", "0.25"),
        [(("92", "30", "70", "38.1", "", "38.5", "15.2"),
          [("0.2", "", "0", ""),
           ("0.4", "12.5", "3.25", "-0.0025"),
           ("0.6", "", "45.5", "20.125")])])),
    "nspec0.txt": (ENERGY, []),
    "numspt0.txt": (PHOTON_UM, []),
}


def read_csv(text):
    return list(csv.reader(io.StringIO(text, newline="")))


class CsvExport(unittest.TestCase):

    def assertRowsEqual(self, got, expected):
        self.assertEqual(len(got), len(expected))
        for r, (got_row, want_row) in enumerate(zip(got, expected), 1):
            self.assertEqual(len(got_row), len(want_row), "row %d" % r)
            for c, (g, w) in enumerate(zip(got_row, want_row)):
                where = "row %d, column %d" % (r, c + 1)
                if c == 0 or w == "":  # surface, or an empty cell
                    self.assertEqual(g, w, where)
                else:
                    self.assertEqual(float(g), float(w), where)

    def test_every_shape_value_by_value(self):
        for name, (line_columns, expected) in CASES.items():
            with self.subTest(report=name):
                tmp = TempDir(self)
                out = tmp.join("spectra.csv")
                result = run("csv", _fixture_path(name), "-o", out)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, "")
                with open(out, newline="", encoding="ascii") as f:
                    table = read_csv(f.read())
                self.assertEqual(table[0], RUN_COLUMNS + line_columns)
                self.assertRowsEqual(table[1:], expected)

    def test_asterisks_are_counted_on_stderr(self):
        tmp = TempDir(self)
        result = run("csv", _fixture_path("asterisks.txt"),
                     "-o", tmp.join("a.csv"))
        self.assertEqual(result.returncode, 0)
        self.assertIn("warning: 4 fields of asterisks", result.stderr)
        self.assertIn("SPR (line 17)", result.stderr)
        self.assertIn("global (lines 19, 21)", result.stderr)
        self.assertIn("diffuse (line 19)", result.stderr)

    def test_a_report_without_spectral_lines_gives_the_column_names(self):
        for name, why in [("nspec0.txt", "its 2 sun positions have none"),
                          ("numspt0.txt", "it has no sun positions")]:
            with self.subTest(report=name):
                result = run("csv", _fixture_path(name), "-o", "-")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(len(read_csv(result.stdout)), 1)
                self.assertIn(why, result.stderr)
                self.assertNotIn("warning", result.stderr)

    def test_defaults_read_and_write_beside_the_report(self):
        tmp = TempDir(self)
        tmp.write("IRRADSIM_OUTPUT.txt", fixture("energy_normal.txt"))
        result = run("csv", cwd=tmp.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(tmp.listing(),
                         ["IRRADSIM_OUTPUT.csv", "IRRADSIM_OUTPUT.txt"])
        to_stdout = run("csv", "-o", "-", cwd=tmp.path)
        with open(tmp.join("IRRADSIM_OUTPUT.csv"), newline="") as f:
            self.assertEqual(f.read(), to_stdout.stdout)

    def test_line_feed_endings_read_like_cr_lf(self):
        tmp = TempDir(self)
        lines = fixture_lines("photon_um_tilt.txt")
        lf = tmp.write("lf.txt", "".join(l + "\n" for l in lines).encode())
        cr_lf = tmp.write("crlf.txt", crlf(lines))
        a = run("csv", lf, "-o", "-")
        b = run("csv", cr_lf, "-o", "-")
        self.assertEqual(a.returncode, 0, a.stderr)
        self.assertEqual(a.stdout, b.stdout)

    def test_csv_does_not_need_matplotlib(self):
        # Run the command in this process with matplotlib made unimportable.
        tmp = TempDir(self)
        out = tmp.join("e.csv")
        saved = sys.argv, sys.modules.get("matplotlib", None)
        sys.modules["matplotlib"] = None
        sys.argv = [SCRIPT, "csv", _fixture_path("energy_normal.txt"),
                    "-o", out]
        try:
            with self.assertRaises(SystemExit) as exit:
                runpy.run_path(SCRIPT, run_name="__main__")
        finally:
            sys.argv = saved[0]
            if saved[1] is None:
                del sys.modules["matplotlib"]
            else:
                sys.modules["matplotlib"] = saved[1]
        self.assertEqual(exit.exception.code, 0)
        with open(out) as f:
            self.assertEqual(len(f.readlines()), 3)


def _fixture_path(name):
    return os.path.join(os.path.dirname(os.path.abspath(__file__)),
                        "fixtures", name)


if __name__ == "__main__":
    unittest.main()
