"""irradsim-report plot: an image of the spectra that opens and shows them."""

import unittest

from support import TempDir, crlf, fixture, fixture_lines, run

# python3-matplotlib (and its numpy) is a requirement of these tests: a
# machine without it fails here rather than skipping them.
import numpy
from matplotlib import image

BLUE = (0.122, 0.467, 0.706)    # the first line of a panel
YELLOW = (0.993, 0.906, 0.144)  # the last position's, with many positions


def many_positions(count):
    """The worked example's report with its sun position repeated."""
    lines = fixture_lines("energy_normal.txt")
    head, block = lines[:12], lines[12:]
    head[1] = "  NUNITS=     1   NUMSPT=%6d" % count
    return crlf(head + block * count)


class Plot(unittest.TestCase):

    def plot(self, report, *options):
        tmp = TempDir(self)
        tmp.write("IRRADSIM_OUTPUT.txt", report)
        result = run("plot", *options, cwd=tmp.path)
        return tmp, result

    def test_png_opens_with_the_size_set_and_shows_the_lines(self):
        # (report, pixels high, pixels wide, a colour of its lines)
        cases = [
            ("one position", fixture("energy_normal.txt"), 500, 800, BLUE),
            ("a panel per position", fixture("photon_um_tilt.txt"), 450, 900,
             BLUE),
            ("one panel for many positions", many_positions(8), 600, 1000,
             YELLOW),
        ]
        for what, report, height, width, colour in cases:
            with self.subTest(what):
                tmp, result = self.plot(report)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(
                    tmp.listing(), ["IRRADSIM_OUTPUT.png",
                                    "IRRADSIM_OUTPUT.txt"])
                pixels = image.imread(tmp.join("IRRADSIM_OUTPUT.png"))
                self.assertEqual(pixels.shape[:2], (height, width))
                rgb = pixels[:, :, :3]
                self.assertGreater(len(numpy.unique(rgb.reshape(-1, 3),
                                                    axis=0)), 10)
                # Left of the colour bar that a panel of many positions has.
                plot_area = rgb[:, :width * 3 // 4]
                drawn = numpy.all(numpy.abs(plot_area - colour) < 0.08, axis=2)
                self.assertGreater(drawn.sum(), 100)

    def test_format_follows_the_extension(self):
        for name, magic in [("spectra.svg", b"<?xml"), ("spectra.PDF", b"%PDF"),
                            ("spectra.png", b"\x89PNG")]:
            with self.subTest(name):
                tmp, result = self.plot(fixture("photon_ev_horizontal.txt"),
                                        "-o", name)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(tmp.join(name), "rb") as f:
                    self.assertEqual(f.read(len(magic)), magic)

    def test_an_unknown_extension_is_refused(self):
        tmp, result = self.plot(fixture("energy_normal.txt"), "-o", "s.jpg")
        self.assertEqual(result.returncode, 2)
        self.assertIn(".png, .svg or .pdf", result.stderr)
        self.assertEqual(tmp.listing(), ["IRRADSIM_OUTPUT.txt"])

    def test_nothing_to_plot(self):
        for name in ("nspec0.txt", "numspt0.txt"):
            with self.subTest(name):
                tmp, result = self.plot(fixture(name))
                self.assertEqual(result.returncode, 1)
                self.assertIn("nothing to plot", result.stderr)
                self.assertEqual(tmp.listing(), ["IRRADSIM_OUTPUT.txt"])

    def test_asterisks_are_left_out_and_counted(self):
        tmp, result = self.plot(fixture("asterisks.txt"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("3 fields of asterisks", result.stderr)
        self.assertIn("not plotted", result.stderr)
        self.assertIn("IRRADSIM_OUTPUT.png", tmp.listing())


if __name__ == "__main__":
    unittest.main()
