"""The core's reader of one value and its texts for a single, against an
exact model of the reader's roundings in rational arithmetic: the digits
form a mantissa in double, divided or multiplied by a power of ten formed
in the x87 extended format by square-and-multiply, the quotient rounded
to a 64-bit significand, then to double, then to single."""

import math
import os
import random
import re
import struct
import sys
import unittest
from fractions import Fraction

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))
import python_common  # noqa: E402,F401  (the package's path)

from irradsim import core  # noqa: E402

_PLAIN = re.compile(
    r"([+-]?)([0-9]*)(?:\.([0-9]*))?(?:[EeDd]([+-]?[0-9]*)|([+-][0-9]*))?")


def round_to_bits(x, bits, min_exponent):
    """x rounded to `bits` significant bits, ties to even, keeping the
    place of 2^min_exponent below it (denormals)."""
    if x == 0:
        return Fraction(0)
    sign, x = (-1 if x < 0 else 1), abs(x)
    e = x.numerator.bit_length() - x.denominator.bit_length() - bits
    while x / Fraction(2) ** e >= 2 ** bits:
        e += 1
    while x / Fraction(2) ** e < 2 ** (bits - 1):
        e -= 1
    e = max(e, min_exponent)
    scaled = x / Fraction(2) ** e
    whole, rest = divmod(scaled.numerator, scaled.denominator)
    if 2 * rest > scaled.denominator or (2 * rest == scaled.denominator
                                         and whole % 2):
        whole += 1
    return sign * whole * Fraction(2) ** e


def extended(x):
    return round_to_bits(x, 64, -16445)


def double(x):
    return round_to_bits(x, 53, -1074)


def power_of_ten(n):
    result = Fraction(10) if n & 1 else Fraction(1)
    power = Fraction(10)
    n >>= 1
    while n:
        power = extended(power * power)
        if n & 1:
            result = extended(result * power)
        n >>= 1
    return result


def exact_reads(text):
    """The single the reader makes of a plain decimal text, exactly."""
    sign, whole, fraction, exponent, signed = _PLAIN.fullmatch(text).groups()
    fraction = fraction or ""
    exponent = exponent if exponent is not None else signed
    mantissa = Fraction(0)
    for digit in whole + fraction:
        mantissa = double(10 * mantissa + int(digit))
    k = len(fraction) - (int(exponent) if exponent not in (None, "", "+",
                                                           "-") else 0)
    value = double(extended(mantissa / power_of_ten(k) if k > 0
                            else mantissa * power_of_ten(-k)))
    value = round_to_bits(value, 24, -149)
    result = math.inf if value >= 2 ** 128 else float(value)
    return -result if sign == "-" else result


def single_of_bits(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def same(a, b):
    return a == b and math.copysign(1, a) == math.copysign(1, b)


class ReadSingle(unittest.TestCase):

    def setUp(self):
        self.core = core.load()

    def test_hard_cases_and_random_texts(self):
        texts = ["24.12", "1.5-3", "2+4", "1.0e", ".5", "5.", "-0", "1e39",
                 "1.5D-3", "1e-46", "1.4e-45", "0.1", "3.4028235E38",
                 "3.40282357E38", "1.17549435E-38", "2.5E-45",
                 "123456789012345678901234567890", "0.000000000000000000001",
                 "9007199254740993", "16777217", "16777219", "89.99999999"]
        rng = random.Random(13)
        for _ in range(3000):
            digits = "".join(rng.choice("0123456789")
                             for _ in range(rng.randint(1, 28)))
            point = rng.randint(0, len(digits))
            texts.append("%s.%sE%d" % (digits[:point], digits[point:],
                                       rng.randint(-60, 60)))
        for text in texts:
            got, want = self.core.read_single(text), exact_reads(text)
            self.assertTrue(same(got, want), (text, got, want))

    def test_what_is_not_one_value(self):
        for text in ("", "1.2.3", "Q", "+"):
            self.assertIsNone(self.core.read_single(text), text)


class TextForSingle(unittest.TestCase):

    def test_texts_read_back_as_their_single(self):
        text_for_single = core.load().text_for_single
        rng = random.Random(11)
        values = [rng.uniform(-1, 180) * 10 ** rng.randint(-9, 7)
                  for _ in range(3000)]
        # next to midpoints between neighbouring singles, and the extremes
        for bits in range(0x3F800000, 0x3F800000 + 3000, 97):
            low, high = single_of_bits(bits), single_of_bits(bits + 1)
            middle = (low + high) / 2
            values += [middle, math.nextafter(middle, 0),
                       math.nextafter(middle, 2)]
        values += [single_of_bits(1), single_of_bits(0x7F7FFFFF), -0.0, 0.0,
                   1e-40, 89.99999999]
        for value in values:
            single = float(np.float32(value))
            text = text_for_single(single)
            self.assertTrue(same(exact_reads(text), single), (value, text))
            self.assertLessEqual(len(text), 16)

    def test_no_text_for_what_is_not_finite(self):
        for value in (math.inf, -math.inf, math.nan):
            self.assertIsNone(core.load().text_for_single(value))


if __name__ == "__main__":
    unittest.main()
