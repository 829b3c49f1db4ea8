"""A report that departs from the layout is refused: the line number and
what was expected there on stderr, exit status 2, no output file."""

import unittest

from support import TempDir, crlf, fixture_lines, run


def replaced(lineno, text):
    def change(lines):
        lines[lineno - 1] = text
    return change


def deleted(lineno):
    def change(lines):
        del lines[lineno - 1]
    return change


def numspt(n):
    return replaced(2, "  NUNITS=     1   NUMSPT=%6d" % n)


def appended(*more):
    def change(lines):
        lines.extend(more)
    return change


def emptied(lines):
    del lines[:]


# (what is wrong, fixture, change, line named, words of the message)
CASES = [
    ("an empty file", "energy_normal.txt", emptied,
     1, "a surface header line"),
    ("a header the program never writes", "energy_normal.txt",
     replaced(1, " GLOBAL TILTED"), 1, "a surface header line"),
    ("a misspelt label", "energy_normal.txt",
     replaced(2, "  NUNITZ=     1   NUMSPT=     1"), 2,
     'columns 3-9 should read "NUNITS="'),
    ("no empty line after the units line", "energy_normal.txt", deleted(3),
     3, "expected an empty line after the units line"),
    ("a letter in a number", "energy_normal.txt",
     replaced(4, "  NDAY =    172   ERV   = 0.96x7"), 4,
     "columns 26-32 should hold ERV"),
    ("three decimals in a field of two", "energy_normal.txt",
     replaced(5, "  TAU5 =  0.270   ALPHA=   1.14   W    =   1.42   O3   "
                 "=  0.344"), 5, "TAU5 as a number with 2 decimals"),
    ("reflectance lines out of order", "energy_normal.txt",
     replaced(8, "  W4=  1.20  R4=  0.35"), 8, 'should read "W3="'),
    ("a spectral line one column short", "energy_normal.txt",
     replaced(19, "0.3050    6.9163    3.3517    3.5746"), 19,
     "37 characters long; found 36"),
    ("a photon line in a report in energy units", "energy_normal.txt",
     replaced(20, "   0.305000.1062E+140.5146E+13"), 20,
     "a spectral line in energy units"),
    ("a tab", "energy_normal.txt",
     replaced(16, "  Z    =\t48.19   TILT =  48.19   AI   =   0.00"), 16,
     "byte 0x09 in column 9"),
    ("a missing sun position", "energy_normal.txt", numspt(2),
     21, "sun position 2 of 2"),
    ("a sun position beyond NUMSPT", "energy_normal.txt",
     appended("", "", "", "  Z    =  60.00   TILT =  60.00   AI   =   0.00"),
     21, "the end of the report after 1 sun position"),
    ("two empty lines before a position line", "photon_um_tilt.txt",
     deleted(24), 24,
     "expected an empty line before the position line of sun position 2"),
    ("a sun position short of spectral lines", "photon_um_tilt.txt",
     deleted(30), 30, "expected 3 spectral lines for sun position 2"),
]


class LayoutErrors(unittest.TestCase):

    def test_each_departure_is_named_by_line(self):
        for what, name, change, lineno, words in CASES:
            with self.subTest(what):
                tmp = TempDir(self)
                lines = fixture_lines(name)
                change(lines)
                tmp.write("IRRADSIM_OUTPUT.txt", crlf(lines))
                result = run("csv", "-o", "spectra.csv", cwd=tmp.path)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("IRRADSIM_OUTPUT.txt, line %d: " % lineno,
                              result.stderr)
                self.assertIn(words, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(tmp.listing(), ["IRRADSIM_OUTPUT.txt"])

    def test_a_byte_outside_ascii(self):
        tmp = TempDir(self)
        data = crlf(fixture_lines("energy_normal.txt"))
        tmp.write("r.txt", data.replace(b"W    =", "µ    =".encode()))
        result = run("csv", "r.txt", cwd=tmp.path)
        self.assertEqual(result.returncode, 2)
        self.assertIn("r.txt, line 5: unexpected byte 0xC2 in column 35",
                      result.stderr)

    def test_plot_refuses_too_and_keeps_an_earlier_image(self):
        tmp = TempDir(self)
        lines = fixture_lines("photon_um_tilt.txt")
        del lines[29]
        tmp.write("IRRADSIM_OUTPUT.txt", crlf(lines))
        tmp.write("old.png", b"an earlier image")
        result = run("plot", "-o", "old.png", cwd=tmp.path)
        self.assertEqual(result.returncode, 2)
        self.assertIn("line 30: expected 3 spectral lines", result.stderr)
        self.assertEqual(tmp.listing(), ["IRRADSIM_OUTPUT.txt", "old.png"])
        with open(tmp.join("old.png"), "rb") as f:
            self.assertEqual(f.read(), b"an earlier image")

    def test_a_missing_report(self):
        for command in ("csv", "plot"):
            with self.subTest(command):
                tmp = TempDir(self)
                result = run(command, cwd=tmp.path)
                self.assertEqual(result.returncode, 2)
                self.assertIn("IRRADSIM_OUTPUT.txt: no such report file",
                              result.stderr)
                self.assertEqual(tmp.listing(), [])


if __name__ == "__main__":
    unittest.main()
