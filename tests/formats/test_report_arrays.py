"""The fast reading of a report gives the values of the exact parser."""

import itertools
import os
import random
import unittest

import numpy as np

from support import REPO

from irradsim.formats.report import LayoutError
from irradsim.formats.report_arrays import (_exact, _fast, read_report_arrays,
                                    read_reports_arrays)

FIXTURES = os.path.join(REPO, "tests", "report_companion", "fixtures")


def fixture_lines(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read().decode("ascii")[:-2].split("\r\n")


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def fixed(value, width, decimals):
    """A fixed field as the report writes it: the zero before the point
    dropped when the field is full, asterisks when the value is too wide."""
    text = "%.*f" % (decimals, value)
    if len(text) > width and text.startswith(("0.", "-0.")):
        text = text.replace("0.", ".", 1)
    return "*" * width if len(text) > width else text.rjust(width)


def exponent(value, width, decimals):
    if value == 0:
        return ("0." + "0" * decimals + "E+00").rjust(width)
    e = int(np.floor(np.log10(abs(value)))) + 1
    mantissa = value / 10.0 ** e
    text = "%.*fE%+03d" % (decimals, mantissa, e)
    if len(text) > width:
        text = text.replace("0.", ".", 1)
    return "*" * width if len(text) > width else text.rjust(width)


def random_lines(shape, count, rng, stars=True):
    """Random spectral lines of a shape.  With `stars`, values too wide for
    their fields, powers of ten beyond 10^22 and fields of asterisks too
    (read field by field); without, only what the whole-line reading takes
    (all lines at once)."""
    wide = 120000 if stars else 99999
    lines = []
    for _ in range(count):
        if shape == "energy":
            values = [rng.choice([rng.uniform(-0.01, 0.01),
                                  rng.uniform(0, 3000),
                                  rng.uniform(9000, wide)])
                      for _ in range(4)]
            line = fixed(rng.uniform(0.2, 4.0), 7, 4) + "".join(
                fixed(v, 10, 4) for v in values[1:])
        else:
            choices = [0.0, rng.uniform(1e10, 1e18), -rng.uniform(1e-15, 1e-9),
                       rng.uniform(1e19, 1e25)]
            if stars:
                choices += [-rng.uniform(1e-30, 1e-20),
                            rng.uniform(1e30, 1e38)]
            line = fixed(rng.uniform(0.2, 6.0), 10, 5) + "".join(
                exponent(rng.choice(choices), 10, 4) for _ in range(2))
        if stars and rng.random() < 0.01:  # the first value's field starred
            start = 7 if shape == "energy" else 10
            line = line[:start] + "*" * 10 + line[start + 10:]
        lines.append(line)
    return lines


class FastAndExact(unittest.TestCase):

    def same(self, data):
        exact = _exact(data)
        fast = read_report_arrays(data)
        np.testing.assert_array_equal(fast.values, exact.values)
        np.testing.assert_array_equal(fast.positions, exact.positions)
        self.assertEqual(fast.fields.keys(), exact.fields.keys())

    def test_every_fixture(self):
        for name in sorted(os.listdir(FIXTURES)):
            with self.subTest(name):
                with open(os.path.join(FIXTURES, name), "rb") as f:
                    data = f.read()
                try:
                    _exact(data)
                except LayoutError:
                    continue
                self.same(data)

    def test_random_lines_of_every_shape(self):
        rng = random.Random(7)
        # with asterisks the fields are read one by one, without them all
        # lines at once: both ways against the exact parser
        for (name, shape), stars in itertools.product(
                [("energy_normal.txt", "energy"),
                 ("photon_um_tilt.txt", "photon")], (True, False)):
            head = fixture_lines(name)
            first = next(i for i, l in enumerate(head) if l.startswith("  Z"))
            position = head[first - 3:first + 3]
            numspt = 3
            head = head[:first - 3]
            head[1 if head[0].startswith(" GLOBAL") else 0] = \
                "  NUNITS=%6d   NUMSPT=%6d" % (1 if shape == "energy" else 2,
                                              numspt)
            lines = list(head)
            for _ in range(numspt):
                lines += position + random_lines(shape, 500, rng, stars)
            data = crlf(lines)
            with self.subTest(shape=shape, stars=stars):
                self.assertIsNotNone(_fast(data))
                self.same(data)

    def test_a_malformed_line_is_named_by_the_exact_parser(self):
        lines = fixture_lines("energy_normal.txt")
        for broken in ("0.3100   1 2.0815    6.2234    5.8581",
                       "0.3100   12.08-5    6.2234    5.8581",
                       "0.3100   --2.0815    6.2234    5.8581"):
            with self.subTest(broken):
                data = crlf(lines[:-1] + [broken])
                with self.assertRaises(LayoutError) as caught:
                    read_report_arrays(data)
                self.assertEqual(caught.exception.lineno, len(lines))


class ReportsReadTogether(unittest.TestCase):
    """Several reports read at once give what each gives alone, in their
    places: reports of both shapes and of different lengths, one with
    asterisks (read on its own), one that departs from the layout (its
    error in its place), and with or without a power beyond 10^22 among the
    photon reports (which makes their group read one by one)."""

    def test_each_as_alone(self):
        for wide_power in (False, True):
            with self.subTest(wide_power=wide_power):
                self.check_reports(wide_power)

    def check_reports(self, wide_power):
        rng = random.Random(11)
        reports = []
        for name, shape, stars in [("energy_normal.txt", "energy", False),
                                   ("photon_um_tilt.txt", "photon", False),
                                   ("energy_normal.txt", "energy", True),
                                   ("energy_normal.txt", "energy", False),
                                   ("photon_um_tilt.txt", "photon", False)]:
            head = fixture_lines(name)
            first = next(i for i, l in enumerate(head) if l.startswith("  Z"))
            position = head[first - 3:first + 3]
            head = head[:first - 3]
            head[1 if head[0].startswith(" GLOBAL") else 0] = \
                "  NUNITS=%6d   NUMSPT=%6d" % (1 if shape == "energy" else 2, 2)
            lines = list(head)
            count = rng.randrange(1, 300)
            for _ in range(2):
                lines += position + random_lines(shape, count, rng, stars)
            if wide_power and shape == "photon":
                lines[-1] = lines[-1][:10] + exponent(3.5e30, 10, 4) + \
                    lines[-1][20:]
            reports.append(crlf(lines))
        broken = fixture_lines("energy_normal.txt")
        reports.append(crlf(broken[:-1] + ["0.3100   --2.0815    6.2234    5.8581"]))
        together = read_reports_arrays(reports)
        self.assertEqual(len(together), len(reports))
        for data, got in zip(reports[:-1], together):
            alone = read_report_arrays(data)
            np.testing.assert_array_equal(got.by_column, alone.by_column)
            np.testing.assert_array_equal(got.positions, alone.positions)
            self.assertEqual(got.shape, alone.shape)
            self.assertEqual(got.fields.keys(), alone.fields.keys())
            self.assertTrue(got.by_column.flags.c_contiguous)
        self.assertIsInstance(together[-1], LayoutError)
        self.assertEqual(together[-1].lineno, len(broken))


if __name__ == "__main__":
    unittest.main()
