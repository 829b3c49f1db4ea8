"""The program's free-form reader, followed byte by byte in Python.

`check` has to know what the program will make of an input file: which
line every value comes from, what a read step skips, where the program
would stop with a failure.  This module reads a file's bytes by the same
rules as the program's reader:

- records end at a carriage return, and the byte after it is discarded
  whatever it is (so a line feed alone is an ordinary character);
- the content ends at the file's end or at its first control-Z;
- separators are blank, tab, comma, slash and the record's end; two commas
  make a null value (the item keeps its value), a slash makes the rest of
  the step null; `r*v` repeats a value r times and `r*` a null;
- a read step starts on a new record, continues over records while it
  needs values and skips the rest of its last record;
- numbers are converted in the program's three roundings (`singles`);
  integer items take the value truncated toward zero.

    reader = FreeFormReader(data)
    step = reader.step("iii")       # "i" integer item, "r" real item
    step.values, step.first_line, step.skipped, step.failure

A step that fails (as the program would end the run there) carries a
ReadFailure with the record and the position in it, as the program's
failure report would show them.
"""

import functools
import math
import re
from dataclasses import dataclass, field
from fractions import Fraction

import numpy as np

# The exact roundings of the conversion are those of `singles`.
from .singles import _power_of_ten, _round_to_bits

BLANK, TAB, COMMA, SLASH, STAR, CR = 32, 9, 44, 47, 42, 13
CONTROL_Z = b"\x1a"
MAX_DIGIT_CHARS = 30
EXPONENT_CAP = 1000000
INT32_MIN, INT32_MAX = -2147483648, 2147483647

# The program's failure conditions of a read step, with its own wording.
END_OF_FILE = "end of file"
INVALID_NUMBER = "invalid numeric value"
MISSING_SEPARATOR = "missing value separator"
ZERO_REPEAT = "zero repeat count"
INTEGER_RANGE = "integer out of range"

_NONE, _PENDING, _REACHED = 0, 1, 2


class ReadFailure(Exception):
    """Where and why the program's reader would end the run."""

    def __init__(self, condition, record, position):
        super().__init__(condition, record, position)
        self.condition = condition
        self.record = record        # the line, counted from 1
        self.position = position    # bytes taken from that line

    def __str__(self):
        return "%s (record %d, position %d)" % (self.condition, self.record,
                                                 self.position)


class _Fail(Exception):
    def __init__(self, condition):
        super().__init__(condition)
        self.condition = condition


@dataclass
class Step:
    """What one read step did.

    values: per item the value stored (a float holding the single for a
    real item, an int for an integer item) or None where the item was left
    unchanged (a null value, or an item after a failure).
    texts: per item the value's text, or None.
    lines: per item the line its value or null came from (None after a
    failure).  first_line, last_line: the records the step touched.
    skipped: the bytes of its last line that the step skipped (from the
    character after its last value to the line's end).
    failure: a ReadFailure, or None.
    """
    kinds: str
    values: list = field(default_factory=list)
    texts: list = field(default_factory=list)
    lines: list = field(default_factory=list)
    first_line: int = 0
    last_line: int = 0
    skipped: bytes = b""
    failure: ReadFailure = None


class FreeFormReader:
    """An input file read as the program reads it (see the module)."""

    def __init__(self, data):
        end = data.find(CONTROL_Z)
        self.content = data if end < 0 else data[:end]
        self.rewind()

    def rewind(self):
        """Before the first record again, as at every sun position."""
        self.next = 0
        self.end_of_record = False
        self.at_start = False
        self.eof = _NONE
        self.record = 0
        self.position = 0

    # -- the record layer --------------------------------------------------

    def _take(self):
        if self.end_of_record:          # blanks past the line end
            self.look = BLANK
            self.position += 1
            return
        if self.at_start and self.eof != _NONE:
            self.eof = _REACHED
            raise _Fail(END_OF_FILE)
        content = self.content
        if self.next < len(content):
            c = content[self.next]
            self.next += 1
            self.at_start = False
            if c == CR:
                # the line end; the byte after it is discarded and counted
                self.end_of_record = True
                self.look = BLANK
                if self.next < len(content):
                    self.next += 1
                    self.position += 1
                return
            self.position += 1
            self.look = c
            return
        if self.at_start:
            self.eof = _REACHED
            raise _Fail(END_OF_FILE)
        # the content ends inside a record: it acts as the line end
        self.end_of_record = True
        self.eof = _PENDING
        self.look = BLANK

    def _next_record(self):
        self.end_of_record = False
        self.at_start = True
        self.record += 1
        self.position = 0
        self._take()

    def _skip_blanks(self):
        while True:
            if self.look == BLANK:
                if self.end_of_record:
                    self._next_record()
                    continue
            elif self.look != TAB:
                return
            self._take()

    # -- the value layer ---------------------------------------------------

    def step(self, kinds):
        """One read step whose items are `kinds` ("i" integer, "r" real)."""
        step = Step(kinds)
        fast = self._fast_step(kinds)
        if fast is not None:
            return fast
        self.look = COMMA               # a virtual comma before the first value
        self.end_of_record = False
        self.at_start = True
        self.record += 1
        step.first_line = self.record
        repeat_remaining = 0
        repeat_null = False
        repeated = None
        repeated_text = None
        repeat_line = None
        try:
            for kind in kinds:
                if repeat_remaining > 0:
                    repeat_remaining -= 1
                    if repeat_null:
                        self._store(step, None, None, repeat_line)
                    else:
                        self._store(step, _item_value(kind, repeated),
                                    repeated_text, repeat_line)
                    continue
                found, value, text, count = self._locate_and_read()
                line = self.record
                if count is not None:
                    repeat_remaining = count - 1
                    repeat_null = found == "null"
                    repeated, repeated_text, repeat_line = value, text, line
                if found == "null":
                    self._store(step, None, None, line)
                else:
                    self._store(step, _item_value(kind, value), text, line)
            step.last_line = self.record
            skipped = bytearray()
            if not self.end_of_record:
                skipped.append(self.look)
            while not self.end_of_record:
                self._take()
                if not self.end_of_record:
                    skipped.append(self.look)
            step.skipped = bytes(skipped)
            self.end_of_record = False
            self.at_start = True
            self.position = 0
        except _Fail as e:
            step.failure = ReadFailure(e.condition, self.record, self.position)
            step.last_line = self.record
            while len(step.values) < len(kinds):
                step.values.append(None)
                step.texts.append(None)
                step.lines.append(None)
        return step

    @staticmethod
    def _store(step, value, text, line):
        step.values.append(value)
        step.texts.append(text)
        step.lines.append(line)

    def _locate_and_read(self):
        """(found, value, text, repeat count or None); found is "null" or
        "value"."""
        self._skip_blanks()
        if self.look == COMMA:
            self._take()
            self._skip_blanks()
        if self.look in (COMMA, SLASH):
            return "null", None, None, None
        if not _is_digit(self.look):
            value, text = self._read_value("")
            return "value", value, text, None
        first_position = self.position
        digits = bytearray()
        count = 0
        while _is_digit(self.look):
            digits.append(self.look)
            count = min(count * 10 + self.look - 48, INT32_MAX)
            self._take()
        if self.look != STAR:
            value, text = self._read_value(digits.decode(), first_position)
            return "value", value, text, None
        self._take()                    # the asterisk
        if count == 0:
            raise _Fail(ZERO_REPEAT)
        if _is_separator(self.look):
            return "null", None, None, count
        value, text = self._read_value("")
        return "value", value, text, count

    def _read_value(self, lead, lead_position=0):
        """The value whose first integer digits `lead` are taken already:
        (its double, its text)."""
        if len(lead) > MAX_DIGIT_CHARS:
            self.position = lead_position + MAX_DIGIT_CHARS
            raise _Fail(INVALID_NUMBER)
        chars = len(lead)
        text = bytearray(lead.encode())
        negative = False
        if not lead and self.look in (43, 45):
            negative = self.look == 45
            chars += 1
            text.append(self.look)
            self._take()
        whole = bytearray(lead.encode())
        while _is_digit(self.look):
            chars += 1
            if chars > MAX_DIGIT_CHARS:
                raise _Fail(INVALID_NUMBER)
            whole.append(self.look)
            text.append(self.look)
            self._take()
        fraction = bytearray()
        if self.look == 46:
            text.append(46)
            self._take()
            while _is_digit(self.look):
                chars += 1
                if chars > MAX_DIGIT_CHARS:
                    raise _Fail(INVALID_NUMBER)
                fraction.append(self.look)
                text.append(self.look)
                self._take()
        if not whole and not fraction:
            raise _Fail(INVALID_NUMBER)
        exponent = 0
        has_exponent = False
        if self.look in b"EeDd":
            has_exponent = True
            text.append(self.look)
            self._take()
        elif self.look in (43, 45):
            has_exponent = True
        if has_exponent:
            exponent_chars = 0
            exponent_negative = False
            if self.look in (43, 45):
                exponent_negative = self.look == 45
                exponent_chars += 1
                text.append(self.look)
                self._take()
            while _is_digit(self.look):
                exponent_chars += 1
                if exponent_chars > MAX_DIGIT_CHARS:
                    raise _Fail(INVALID_NUMBER)
                if exponent < EXPONENT_CAP:
                    exponent = exponent * 10 + self.look - 48
                text.append(self.look)
                self._take()
            if exponent_negative:
                exponent = -exponent
        if not _is_separator(self.look):
            raise _Fail(MISSING_SEPARATOR)
        value = decimal_to_double(negative, (whole + fraction).decode(),
                                  len(fraction) - exponent)
        return value, text.decode("ascii")

    # -- the common record, read at once -----------------------------------

    def _fast_step(self, kinds):
        """A step whose record holds at least as many plain values as it
        takes, separated by blanks and tabs, with its line end: read at
        once, with the same outcome as the general step.  None otherwise
        (nothing changed)."""
        if self.eof != _NONE:
            return None
        content = self.content
        begin = self.next
        cr = content.find(b"\r", begin)
        if cr < 0:
            return None
        line = content[begin:cr]
        if not _FAST_LINE.fullmatch(line):
            return None
        tokens = list(_FAST_TOKEN.finditer(line))
        if len(tokens) < len(kinds):
            return None
        step = Step(kinds)
        record = self.record + 1
        for kind, token in zip(kinds, tokens):
            value = _plain_value(token.group(0))
            if value is None:
                return None             # the general step reports it
            if kind == "i":
                if not INT32_MIN <= value <= INT32_MAX:
                    return None
                value = math.trunc(value)
            else:
                value = to_single(value)
            self._store(step, value, token.group(0).decode("ascii"), record)
        step.first_line = step.last_line = record
        step.skipped = line[tokens[len(kinds) - 1].end():]
        self.record = record
        self.next = min(cr + 2, len(content))
        self.end_of_record = False
        self.at_start = True
        self.position = 0
        return step


# A line of blanks, tabs and the bytes of plain values only (no comma,
# slash, asterisk or other byte), and its values.
_FAST_LINE = re.compile(rb"[ \t0-9.+\-EeDd]*")
_FAST_TOKEN = re.compile(rb"[^ \t]+")
_PLAIN = re.compile(
    rb"([+-]?)([0-9]*)(?:\.([0-9]*))?(?:[EeDd]([+-]?[0-9]*)|([+-][0-9]+))?")


def _plain_value(token):
    """The double of a plain value's text, or None for a text the general
    step must read (no digit, too many digits, not plain)."""
    match = _PLAIN.fullmatch(token)
    if not match:
        return None
    sign, whole, fraction, exponent, signed_exponent = match.groups()
    fraction = fraction or b""
    if not whole and not fraction or len(whole) + len(fraction) > 25:
        return None
    exponent = exponent if exponent is not None else signed_exponent
    if exponent in (None, b"", b"+", b"-"):
        e = 0
    elif len(exponent) > 8:
        return None
    else:
        e = int(exponent)
    return decimal_to_double(sign == b"-", (whole + fraction).decode(),
                             len(fraction) - e)


def _is_digit(c):
    return 48 <= c <= 57


def _is_separator(c):
    return c in (BLANK, TAB, COMMA, SLASH)


def _item_value(kind, value):
    """The value an item of `kind` stores from the double `value`."""
    if kind == "i":
        if not INT32_MIN <= value <= INT32_MAX:
            raise _Fail(INTEGER_RANGE)
        return math.trunc(value)
    return to_single(value)


# Doubles from here up round to an infinity in single precision.
_SINGLE_OVERFLOW = 2.0 ** 128 - 2.0 ** 103


def to_single(value):
    """The double `value` rounded to single (as a float); beyond the range
    an infinity of the same sign, as the program stores it."""
    if abs(value) >= _SINGLE_OVERFLOW:
        return math.copysign(math.inf, value)
    return float(np.float32(value))


@functools.lru_cache(maxsize=65536)
def decimal_to_double(negative, digits, scale):
    """The double the program makes of the decimal digits `digits` (integer
    and fraction digits together) scaled by 10^-scale, negated when
    `negative`: the mantissa accumulated digit by digit in double, then
    divided or multiplied by the power of ten formed in extended
    precision, rounded to 64 bits and then to double."""
    mantissa = 0
    for d in digits:
        mantissa = 10 * mantissa + ord(d) - 48
        if mantissa >= 1 << 53:
            mantissa = int(float(mantissa))     # rounded once, ties to even
    if mantissa == 0:
        return -0.0 if negative else 0.0
    if scale == 0:
        value = float(mantissa)
    elif -27 <= scale <= 27:
        value = _scaled_by_integers(mantissa, scale)
    elif scale > 6000:
        value = 0.0
    elif scale < -6000:
        value = math.inf
    else:
        power = _power_of_ten(abs(scale))
        exact = Fraction(mantissa) / power if scale > 0 \
            else Fraction(mantissa) * power
        rounded = _round_to_bits(_round_to_bits(exact, 64, -16445), 53, -1074)
        value = math.inf if rounded >= 2 ** 1024 else float(rounded)
    return -value if negative else value


def _round_integer(whole, bits, sticky):
    """(significand, shift): the integer `whole` (plus a fraction below 1
    when `sticky`) rounded to `bits` significant bits, ties to even, as
    significand * 2^shift."""
    extra = whole.bit_length() - bits
    if extra <= 0:
        return whole, 0
    low = whole & ((1 << extra) - 1)
    whole >>= extra
    half = 1 << (extra - 1)
    if low > half or (low == half and (sticky or whole & 1)):
        whole += 1
    return whole, extra


def _scaled_by_integers(mantissa, scale):
    """mantissa * 10^-scale for |scale| <= 27, where the power of ten is
    exact in extended precision: the exact product or quotient rounded to
    64 bits and then to 53, in integer arithmetic."""
    if scale < 0:
        sig, shift = _round_integer(mantissa * 10 ** -scale, 64, False)
    else:
        power = 10 ** scale
        # enough bits in the quotient for a 64-bit significand and more
        up = max(0, 66 - mantissa.bit_length() + power.bit_length())
        whole, rest = divmod(mantissa << up, power)
        sig, shift = _round_integer(whole, 64, rest != 0)
        shift -= up
    sig, more = _round_integer(sig, 53, False)
    return math.ldexp(sig, shift + more)
