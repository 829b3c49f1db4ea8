"""Texts the program reads as the intended single precision number."""

import math
import random
import struct
import unittest

import numpy as np

import support  # noqa: F401  (the package's path)
from irradsim.singles import program_reads, text_for_single


def single_of_bits(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


class Singles(unittest.TestCase):

    def test_the_reader_roundings(self):
        # (text, the single the program reads)
        cases = [("24.12", float(np.float32(24.12))), ("1.5-3", 0.0015),
                 ("2+4", 20000.0), ("1.0e", 1.0), (".5", 0.5), ("5.", 5.0),
                 ("-0", -0.0), ("1e39", math.inf), ("1.5D-3", 0.0015),
                 ("1e-46", 0.0), ("1.4e-45", single_of_bits(1))]
        for text, expected in cases:
            with self.subTest(text):
                got = program_reads(text)
                self.assertEqual(got, float(np.float32(expected)))
                self.assertEqual(math.copysign(1, got),
                                 math.copysign(1, expected))

    def test_texts_give_the_nearest_single_back(self):
        rng = random.Random(11)
        values = [rng.uniform(-1, 180) * 10 ** rng.randint(-9, 7)
                  for _ in range(3000)]
        # midpoints between neighbouring singles (ties go to even) and the
        # values just beside them, the extremes of the range
        for bits in range(0x3F800000, 0x3F800000 + 3000, 97):
            low, high = single_of_bits(bits), single_of_bits(bits + 1)
            middle = (low + high) / 2
            values += [middle, math.nextafter(middle, 0),
                       math.nextafter(middle, 2)]
        values += [single_of_bits(1), single_of_bits(0x7F7FFFFF), -0.0, 0.0,
                   1e-40, 89.99999999]
        for value in values:
            text = text_for_single(value)
            want = float(np.float32(value))
            got = program_reads(text)
            self.assertTrue(got == want and math.copysign(1, got)
                            == math.copysign(1, want), (value, text))
            self.assertLessEqual(len(text), 16)

    def test_no_text_for_what_a_single_cannot_hold(self):
        for value in (math.inf, math.nan, 1e39):
            with self.assertRaises(ValueError):
                text_for_single(value)


if __name__ == "__main__":
    unittest.main()
