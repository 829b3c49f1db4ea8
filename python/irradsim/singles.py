"""Decimal texts that the program reads as a chosen single-precision value.

The program's reader turns a decimal text into a single in three roundings:
the digits form an integer mantissa M in double precision; M is divided by
(or multiplied by) a power of ten 10^n formed in the x87 extended format by
square-and-multiply, the quotient rounded to a 64-bit significand, then to
double, then to single.  `program_reads` follows those steps exactly with
rational arithmetic, so `text_for_single` can offer a short text and prove
that the program reads the intended single from it before using it.

Why a short text nearly always works: the shortest decimal that rounds to a
single s lies within half a unit in the last place of s.  The two roundings
before the last (to 64 and to 53 bits) move it by at most 2^-53 relative,
so only a text within about 2^-53 of a midpoint between two singles could
land on the wrong side; the check catches those, and the next longer text
(nine significant digits lie within 5e-9 relative of s, far inside) is used.
"""

import functools
import math
import re
import struct
from fractions import Fraction


_PLAIN = re.compile(
    r"([+-]?)([0-9]*)(?:\.([0-9]*))?(?:[EeDd]([+-]?[0-9]*)|([+-][0-9]*))?")


def _round_to_bits(x, bits, min_exponent):
    """x rounded to `bits` significant bits, ties to even; results below
    2^min_exponent's place keep the place of 2^min_exponent (denormals)."""
    if x == 0:
        return Fraction(0)
    sign = -1 if x < 0 else 1
    x = abs(x)
    # exponent e with 2^(bits-1) <= x / 2^e < 2^bits
    e = x.numerator.bit_length() - x.denominator.bit_length() - bits
    while x / Fraction(2) ** e >= 2 ** bits:
        e += 1
    while x / Fraction(2) ** e < 2 ** (bits - 1):
        e -= 1
    e = max(e, min_exponent)
    scaled = x / Fraction(2) ** e
    whole, rest = divmod(scaled.numerator, scaled.denominator)
    twice = 2 * rest
    if twice > scaled.denominator or (twice == scaled.denominator and whole % 2):
        whole += 1
    return sign * whole * Fraction(2) ** e


def _extended(x):
    return _round_to_bits(x, 64, -16445)


def _double(x):
    return _round_to_bits(x, 53, -1074)


def _single(x):
    return _round_to_bits(x, 24, -149)


def _power_of_ten(n):
    """10^n in extended precision by square-and-multiply, as the reader
    forms it: start at 10 for odd n, else 1; square upward through the
    bits, multiplying in the set ones, every product rounded."""
    result = Fraction(10) if n & 1 else Fraction(1)
    power = Fraction(10)
    n >>= 1
    while n:
        power = _extended(power * power)
        if n & 1:
            result = _extended(result * power)
        n >>= 1
    return result


def program_reads(text):
    """The single (as a Python float) that the program's reader makes of a
    plain decimal `text`, such as "24.12", "-0.5" or "1.5E-3"."""
    match = _PLAIN.fullmatch(text)
    if not match or not (match.group(2) or match.group(3)):
        raise ValueError("not a plain decimal: %r" % text)
    sign, whole, fraction, exponent, signed_exponent = match.groups()
    fraction = fraction or ""
    exponent = exponent if exponent is not None else signed_exponent
    mantissa = Fraction(0)
    for digit in whole + fraction:
        mantissa = _double(10 * mantissa + int(digit))
    k = len(fraction) - int(exponent or "0") if exponent not in ("+", "-") \
        else len(fraction)
    if k > 0:
        value = _double(_extended(mantissa / _power_of_ten(k)))
    else:
        value = _double(_extended(mantissa * _power_of_ten(-k)))
    value = _single(value)
    result = math.inf if value >= 2 ** 128 else float(value)
    return -result if sign == "-" else result


_SINGLE = struct.Struct("<f")
_BITS = struct.Struct("<I")


def nearest_single(value):
    """The single nearest to `value` (a Python float or number), as a
    Python float; an infinity beyond the single range."""
    try:
        return _SINGLE.unpack(_SINGLE.pack(value))[0]
    except OverflowError:
        return math.copysign(math.inf, value)


def text_for_single(value):
    """A short decimal text from which the program reads the single nearest
    to `value`.  Raises ValueError for an infinity or a not-a-number."""
    value = float(value)
    # the sign in the key: 0.0 and -0.0 are equal keys to a cache
    return _text_for_single(value, math.copysign(1, value))


@functools.lru_cache(maxsize=65536)
def _text_for_single(value, sign):
    single = nearest_single(value)
    if not math.isfinite(single):
        raise ValueError("not a finite number as a single: %r" % value)
    if single == 0:
        return "-0" if math.copysign(1, single) < 0 else "0"
    # Six to nine significant digits: nine always give the single back.
    for digits in range(6, 10):
        text = "%.*g" % (digits, single)
        if _far_from_midpoints(text, single):
            return text
    for text in ("%.9g" % single, "%.12E" % single):
        if _same_single(program_reads(text), single):
            return text
    raise ValueError("no decimal text found for %r" % value)  # not reached


def _far_from_midpoints(text, single):
    """True when the program surely reads `single` from `text`, without the
    exact steps: a mantissa of at most 15 digits is exact in double and a
    power of ten up to 10^27 exact in extended, so the program's double lies
    within 1.5 units in the last place of the correctly rounded double d;
    when d rounds to `single` and lies more than 4 units from both
    midpoints next to it, the program's double rounds to `single` too."""
    mantissa, _, exponent = text.lower().partition("e")
    whole, _, fraction = mantissa.partition(".")
    digits = sum(c.isdigit() for c in mantissa)
    if digits > 15 or abs(len(fraction) - int(exponent or 0)) > 27:
        return False
    d = float(text)
    if nearest_single(d) != single:
        return False
    margin = 4 * math.ulp(d)
    bits = _BITS.unpack(_SINGLE.pack(single))[0]
    for neighbour_bits in (bits - 1, bits + 1):
        neighbour = _SINGLE.unpack(_BITS.pack(neighbour_bits))[0]
        if math.isfinite(neighbour) and \
                abs(d - (single + neighbour) / 2) <= margin:
            return False
    return True


def _same_single(a, b):
    # -0.0 and 0.0 are different singles to the program (and compare equal)
    return a == b and math.copysign(1, a) == math.copysign(1, b)


