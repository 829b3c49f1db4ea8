"""Checks of a run's input files: what the program would silently get wrong.

The program accepts whatever its reader accepts and computes with every
value as read.  These checks read the parameter file and the spectral
table through the program's own reader (the core's `reader`, which traces
every read step) and report, with the file, the line and what to do:

- line ends other than CR LF, a byte-order mark, data after a control-Z;
- a read step failing where the program would end the run;
- a read step whose line holds more values than it takes (a decimal
  comma?), or fewer, so that it takes values from the next line and skips
  the rest of that one;
- values beyond their accepted range (errors) or their usual range
  (warnings), both from `irradsim.formats.ranges`; sun positions the
  model cannot take (zenith at or beyond the horizon, incidence beyond 90
  degrees),
  reflectance points not ascending or beyond their range or ending below
  the table's longest wavelength;
- table wavelengths not strictly ascending or in nanometres, negative
  coefficients, zero extraterrestrial values (lines of asterisks);
- NSPEC above the table's records, NUMSPT above the positions given;
- a report file already there.

A finding is an error when it means wrong or missing results, a warning
when it is odd but harmless, fatal when a file cannot be read at all.
The checks of a batch's runs name, rather than the parameter files that
the batch wrote, the keys of the case that gave the items concerned
(`named_by_case`); they judge the values of all the runs at once.

The checks need the core (`core.load`), which raises CoreError without it.
"""

import math
import os
import re
import shlex
import sys
from dataclasses import dataclass, field

import numpy as np

from irradsim import core
from irradsim.formats.ranges import for_item, show as _show

FATAL, ERROR, WARNING = "fatal", "error", "warning"

# The zenith angle from which the air-mass formula has no value: its base
# 93.885 - Z, rounded to single, is 0 or negative.
AIR_MASS_LIMIT = float(np.float32(93.885))

NANOMETRE_LIMIT = 100.0   # a wavelength in um above this is in nm


@dataclass
class Finding:
    """One finding: its level, a short kind for scripts and tests, the file
    (a name within the checked directory), the lines, the text and the
    program's items it is about (in a parameter file)."""
    level: str
    kind: str
    file: str
    lines: list
    text: str
    items: list = field(default_factory=list)

    def render(self, directory=None):
        path = self.file if not directory else os.path.join(directory,
                                                            self.file)
        lines = sorted(set(self.lines))
        if not lines:
            where = path
        elif len(lines) == 1:
            where = "%s, line %d" % (path, lines[0])
        else:
            shown = ", ".join(str(n) for n in lines[:5])
            if len(lines) > 5:
                shown += ", ... (%d lines in all)" % len(lines)
            where = "%s, lines %s" % (path, shown)
        return "%s: %s: %s" % (where, self.level, self.text)


def exit_status(findings):
    """2 when a file cannot be read at all, 1 when a finding means wrong or
    missing results, else 0 (warnings allowed)."""
    levels = {f.level for f in findings}
    if FATAL in levels:
        return 2
    return 1 if ERROR in levels else 0


# ---------------------------------------------------------------------------
# The bytes: line ends, byte-order mark, control-Z
# ---------------------------------------------------------------------------

def line_end_findings(name, data, path=None):
    """Findings about the bytes of a file, and the bytes as they were meant
    (CR LF line ends, no byte-order mark), which the other checks read.
    `path`: the file's path in the commands offered (default: `name`)."""
    findings = []
    path = shlex.quote(path or name)
    if data.startswith(b"\xef\xbb\xbf"):
        findings.append(Finding(
            ERROR, "byte-order-mark", name, [1],
            "the file starts with a byte-order mark, which the program "
            "takes for the start of the first value: the run ends with "
            "'invalid numeric value'. Save the file as plain ASCII text "
            "without a byte-order mark"))
        data = data[3:]
    end = data.find(b"\x1a")
    if end >= 0:
        if data[end + 1:].strip(b" \t\r\n\x1a"):
            findings.append(Finding(
                WARNING, "after-control-z", name,
                [data[:end].count(b"\n") + 1],
                "a control-Z byte ends the file here; the program never "
                "reads what follows it"))
        data = data[:end]
    crlf = data.count(b"\r\n")
    lone_cr = data.count(b"\r") - crlf
    lone_lf = data.count(b"\n") - crlf
    if not lone_cr and not lone_lf:
        return findings, data
    lines = re.split(rb"\r\n|\r|\n", data)
    if crlf == 0 and lone_cr == 0:
        findings.append(Finding(
            ERROR, "lf-only", name, [],
            "its lines end with LF only; the program needs CR LF and fails "
            "with 'missing value separator' at the first value that ends a "
            "line. Convert it: sed -i 's/\\r*$/\\r/' %s (or unix2dos). The "
            "other findings are for the file once converted" % path))
    elif crlf == 0 and lone_lf == 0:
        findings.append(Finding(
            ERROR, "cr-only", name, [],
            "its lines end with CR only; the program takes the byte after "
            "every CR for a line feed and so loses the first character of "
            "every line. Convert it: sed -i 's/\\r/\\r\\n/g' %s. The other "
            "findings are for the file once converted" % path))
    else:
        odd = []
        for lineno, match in enumerate(re.finditer(rb"\r\n|\r|\n", data), 1):
            if match.group(0) != b"\r\n":
                odd.append(lineno)
        findings.append(Finding(
            ERROR, "mixed-line-ends", name, odd,
            "these lines end with a lone LF or CR while others end with CR "
            "LF; the program reads a lone LF as a character of the line "
            "(failing with 'missing value separator' after a value) and "
            "drops the first character after a lone CR. End every line "
            "with CR LF: sed -i 's/\\r*$/\\r/' %s. The other findings are "
            "for the file once converted" % path))
    fixed = b"".join(line + b"\r\n" for line in lines[:-1]) + lines[-1]
    return findings, fixed


# ---------------------------------------------------------------------------
# Read steps
# ---------------------------------------------------------------------------

_NUMBER = re.compile(rb"(?:[0-9]+\*)?[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)"
                     rb"(?:[EeDd][+-]?[0-9]*|[+-][0-9]+)?|[0-9]+\*")
_DECIMAL_COMMA = re.compile(rb"[0-9],[0-9]")


def _unread_values(skipped):
    """How many values the skipped rest of a line holds before any other
    text (a comment after the values is not counted)."""
    count = 0
    for token in re.split(rb"[ \t,/]+", skipped):
        if not token:
            continue
        if not _NUMBER.fullmatch(token):
            break
        count += 1
    return count


def _reader():
    """The core's reader (CoreError when the core is missing)."""
    return core.load().reader


def _file_names():
    """The program's parameter file, table and report, by name."""
    c = core.load()
    return c.PARAMETER_FILE, c.TABLE_FILE, c.REPORT_FILE


# The reader's failure conditions, in the words of the findings, and what
# to look for.
_CONDITIONS = {
    "END_OF_FILE": ("end of file", "the file ends before the step has all "
                    "its values"),
    "READ_FAILURE": ("read failure", ""),
    "INVALID_NUMBER": ("invalid numeric value", "a value is not a number: "
                       "look for a letter, a lone sign or point, or more "
                       "than 30 digits"),
    "MISSING_SEPARATOR": ("missing value separator", "a number is followed "
                          "by a character that cannot end it: look for a "
                          "typo in the number (a letter, a second point, a "
                          "semicolon) or a lone LF line end"),
    "ZERO_REPEAT_COUNT": ("zero repeat count", ""),
    "INTEGER_OUT_OF_RANGE": ("integer out of range", ""),
}


def condition(failure):
    """(the condition's words, advice) of a reader's ReadFailure."""
    reader = _reader()
    for constant, words in _CONDITIONS.items():
        if failure.status == getattr(reader, constant):
            return words
    return "condition %d" % (failure.code + 1), ""


def _failure_finding(name, failure, what):
    words, advice = condition(failure)
    return Finding(ERROR, "read-failure", name, [failure.record],
                   "the program stops reading %s here with '%s' (position "
                   "%d of the line) and the run ends%s" % (
                       what, words, failure.position,
                       ": " + advice if advice else ""))


def _step_findings(name, step, names, what, lines_text, extra=ERROR):
    """Findings about how one read step met its lines: values left on its
    last line (at level `extra`, an error always when a decimal comma is
    the likely cause), values taken from later lines, nulls."""
    findings = []
    unread = _unread_values(step.skipped)
    spans = step.last_line > step.first_line
    comma = any(_DECIMAL_COMMA.search(lines_text.get(n, b""))
                for n in range(step.first_line, step.last_line + 1))
    hint = (" A decimal comma? The program reads a comma as a separator "
            "between values: write 0.15, not 0,15." if comma else "")
    if unread and spans:
        findings.append(Finding(
            ERROR, "swallowed-line", name,
            list(range(step.first_line, step.last_line + 1)),
            "%s takes %d values but line %d holds fewer: the step goes on "
            "into line %d, takes its first values and skips the %d left "
            "there, so line %d is lost.%s Give each step its values on its "
            "own line" % (what, len(names), step.first_line, step.last_line,
                          unread, step.last_line, hint)))
    elif unread:
        findings.append(Finding(
            ERROR if comma else extra, "extra-values", name, [step.last_line],
            "the line holds %d more value%s than %s takes (%d: %s); the "
            "program never reads %s.%s" % (
                unread, "" if unread == 1 else "s", what, len(names),
                " ".join(names), "it" if unread == 1 else "them", hint)))
    for item, value, text, line in zip(names, step.values, step.texts,
                                       step.lines):
        if line is None:
            continue
        if text is None:
            findings.append(Finding(
                WARNING, "null-value", name, [line],
                "%s is a null value (an empty field between commas, a slash "
                "or r*): it keeps its previous value" % item, [item]))
    return findings


def _truncation_findings(name, step, names, kinds):
    findings = []
    for item, kind, value, text, converted, line in zip(
            names, kinds, step.values, step.texts, step.converted,
            step.lines):
        if kind == "i" and value is not None and converted != value:
            findings.append(Finding(
                WARNING, "truncated", name, [line],
                "%s is an integer item: the text %s is read as %d"
                % (item, text, value), [item]))
    return findings


def _lines_of(data):
    return {n: line for n, line in enumerate(data.split(b"\r\n"), 1)}


# ---------------------------------------------------------------------------
# The parameter file
# ---------------------------------------------------------------------------

# What the findings call the parameter file's first three read steps.
_STEP_WHAT = ["the first read step",
              "the second read step (the atmosphere line)",
              "the reflectance step"]


@dataclass
class Parameters:
    """The values the program reads from a parameter file, the line of
    each (`lines`), its sun positions as (line, Z, AI), whether the first
    three read steps succeeded (`header_read`) and all of them
    (`complete`), and the ReadFailure that ends the run (`failure`)."""
    values: dict = field(default_factory=dict)
    lines: dict = field(default_factory=dict)
    positions: list = field(default_factory=list)
    complete: bool = False
    header_read: bool = False
    failure: object = None


def read_parameters(name, data):
    """(Parameters, findings) of a parameter file's bytes (CR LF lines)."""
    reader = _reader()
    read = reader.read_parameter_file(data)
    text = _lines_of(data)
    params = Parameters()
    findings = []
    state = {n: 0 for names, _ in reader.PARAMETER_STEPS for n in names}
    header = len(reader.PARAMETER_STEPS)
    for (names, kinds), what, step in zip(reader.PARAMETER_STEPS, _STEP_WHAT,
                                          read.steps):
        if step.failure:
            params.failure = step.failure
            findings.append(_failure_finding(name, step.failure,
                                             "the parameters"))
            return params, findings
        findings += _step_findings(name, step, names, what, text)
        findings += _truncation_findings(name, step, names, kinds)
        for item, value, line in zip(names, step.values, step.lines):
            if value is not None:
                state[item] = value
            params.lines[item] = line
    params.values = state
    params.header_read = True
    z = ai = 0.0
    count = state["NUMSPT"]
    position_names = list(reader.POSITION_STEP[0])
    for given, step in enumerate(read.steps[header:]):
        if step.failure:
            params.failure = step.failure
            if step.failure.status == reader.END_OF_FILE:
                findings.append(Finding(
                    ERROR, "numspt-above-positions", name,
                    [params.lines["NUMSPT"]],
                    "NUMSPT is %d but the file gives %d sun position%s: the "
                    "run ends with 'end of file' after the report's position "
                    "%d. Set NUMSPT to %d or add the missing lines"
                    % (count, given, "" if given == 1 else "s", given,
                       given), ["NUMSPT"]))
            else:
                findings.append(_failure_finding(
                    name, step.failure, "sun position %d" % (given + 1)))
            return params, findings
        findings += _step_findings(name, step, position_names,
                                   "the sun position step", text)
        z = step.values[0] if step.values[0] is not None else z
        ai = step.values[1] if step.values[1] is not None else ai
        params.positions.append((step.first_line, z, ai))
    if read.unread.strip(b" \t\r\n,"):
        findings.append(Finding(
            WARNING, "lines-not-read", name,
            [read.record + 1] if count > 0 else [],
            "the program reads no further than NUMSPT = %d sun position%s; "
            "the lines from here on are never read" % (
                count, "" if count == 1 else "s"), ["NUMSPT"]))
    params.complete = True
    return params, findings


def _range_finding(name, item, value, line):
    """An error for a value beyond the accepted range of its item, a
    warning for one beyond its usual range, or None."""
    entry = for_item(item)
    low, high = entry.low, entry.high
    if value != value or value < low:
        level, side = ERROR, "below"
    elif value > high:
        level, side = ERROR, "above"
    elif entry.usual_high is not None and value > entry.usual_high:
        level, side, high = WARNING, "above", entry.usual_high
    else:
        return None
    return Finding(level, "range:" + item, name, [line],
                   "%s = %s is %s %s..%s, the %srange of %s; the program uses "
                   "it as read" % (item, _show(value), side, _show(low),
                                   _show(high), "usual " if level == WARNING
                                   else "", entry.what), [item])


@dataclass
class _Judged:
    """A finding of the values of several parameter files: as it is for
    the first file that has it (`first`, its index), and the number of
    files that have it (`count`)."""
    finding: Finding
    first: int
    count: int


def parameter_value_findings(name, params):
    """Findings about the values of a parameter file read whole."""
    values = {item: np.array([value], dtype=np.float64)
              for item, value in params.values.items()}
    lines = {item: np.array([line]) for item, line in params.lines.items()}
    rows = params.positions
    return [j.finding for j in _value_findings(
        name, values, lines, np.zeros(len(rows), dtype=np.int64),
        np.array([r[0] for r in rows], dtype=np.int64),
        np.array([r[1] for r in rows], dtype=np.float64),
        np.array([r[2] for r in rows], dtype=np.float64))]


def _integer_items():
    return {item for names, kinds in _reader().PARAMETER_STEPS
            for item, kind in zip(names, kinds) if kind == "i"}


def _value_findings(name, values, lines, position_file, position_line,
                    zenith, incidence):
    """The findings about the values of n parameter files at once, each
    with the first file that has it and how many do (a list of _Judged).
    `values` and `lines`: per item an array of its value (float64) and its
    line in each file; the sun positions of all the files in order, each
    with its file (an index), line, Z and AI."""
    integers = _integer_items()
    judged = []

    def value(item, i):
        v = values[item][i]
        return int(v) if item in integers else float(v)

    def line(item, i):
        return int(lines[item][i])

    def add(mask, make):
        if mask.any():
            first = int(np.argmax(mask))
            judged.append(_Judged(make(first), first, int(mask.sum())))

    for item, effect in (
            ("ISURF", "the report has no surface header and the surface is "
             "taken as tilted"),
            ("NUNITS", "the report gives photons per eV")):
        entry = for_item(item)
        codes = sorted(entry.codes.values())
        add(~np.isin(values[item], codes), lambda i: Finding(
            ERROR, "range:" + item, name, [line(item, i)],
            "%s = %d is not one of %s, %s; %s" % (
                item, value(item, i), ", ".join(map(str, codes)),
                entry.what, effect), [item]))
    add(values["NUMSPT"] <= 0, lambda i: Finding(
        WARNING, "no-positions", name, [line("NUMSPT", i)],
        "NUMSPT = %d: no sun position is computed, the report holds its "
        "header only" % value("NUMSPT", i), ["NUMSPT"]))
    add(values["NSPEC"] <= 0, lambda i: Finding(
        WARNING, "no-records", name, [line("NSPEC", i)],
        "NSPEC = %d: no spectral line is computed" % value("NSPEC", i),
        ["NSPEC"]))
    tilted = ~np.isin(values["ISURF"], (1, 3))
    every = np.ones(len(tilted), dtype=bool)
    for item in ["TAU5", "ALPHA", "O3", "W", "SPR", "NDAY", "TILT"]:
        entry = for_item(item)
        v = values[item]
        judged_here = tilted if item == "TILT" else every
        below = judged_here & (np.isnan(v) | (v < entry.low))
        above = judged_here & (v > entry.high)
        make = lambda i: _range_finding(name, item, value(item, i),  # noqa
                                        line(item, i))
        add(below | above, make)
        if entry.usual_high is not None:
            add(judged_here & ~below & ~above & (v > entry.usual_high), make)
    _reflectance_point_findings(name, values, lines, add)
    judged += _position_findings(name, values["TILT"], tilted,
                                 position_file, position_line, zenith,
                                 incidence)
    return judged


def _reflectance_point_findings(name, values, lines, add):
    waves = np.stack([values["RFWAV%d" % k] for k in range(1, 7)], axis=1)
    refl = np.stack([values["RFVAL%d" % k] for k in range(1, 7)], axis=1)
    not_ascending = ~(waves[:, 1:] > waves[:, :-1])

    def order(i):
        bad = [k for k in range(1, 6) if not_ascending[i, k - 1]]
        return Finding(
            ERROR, "reflectance-order", name,
            [int(lines["RFWAV%d" % (k + 1)][i]) for k in bad],
            "the reflectance wavelengths must ascend strictly; %s. The "
            "program interpolates between neighbouring points and divides "
            "by their distance" % "; ".join(
                "W%d = %s is not above W%d = %s" % (
                    k + 1, _show(float(waves[i, k])), k,
                    _show(float(waves[i, k - 1]))) for k in bad),
            ["RFWAV%d" % (k + 1) for k in bad])

    entry = for_item("RFVAL")
    outside = ~((entry.low <= refl) & (refl <= entry.high))

    def out_of_range(i):
        ks = [k for k in range(6) if outside[i, k]]
        return Finding(
            ERROR, "reflectance-range", name,
            [int(lines["RFVAL%d" % (k + 1)][i]) for k in ks],
            "a reflectance is a fraction from %s to %s; %s" % (
                _show(entry.low), _show(entry.high), ", ".join(
                    "R%d = %s" % (k + 1, _show(float(refl[i, k])))
                    for k in ks)),
            ["RFVAL%d" % (k + 1) for k in ks])

    add(not_ascending.any(axis=1), order)
    add(outside.any(axis=1), out_of_range)


def _position_findings(name, tilt, tilted, position_file, position_line,
                       zenith, incidence):
    """The findings about the sun positions (list of _Judged), in the order
    in which the first file that has each meets it."""
    z, ai = zenith, incidence
    file_tilt = tilt[position_file]
    tilted = tilted[position_file]
    tilt_range = for_item("TILT")
    air_mass = np.isnan(z) | (z >= AIR_MASS_LIMIT)
    below_horizon = ~air_mass & (z >= 90.0)
    beyond_90 = tilted & (np.isnan(ai) | (ai > 90.0))
    negative_incidence = tilted & ~beyond_90 & (ai < 0.0)
    on_surface = (np.abs(z - file_tilt) - 0.01 <= ai) & \
        (ai <= z + file_tilt + 0.01)
    kinds = [
        (ERROR, "zenith-air-mass", air_mass, "Z", lambda k: (
            "a zenith angle of 93.885 degrees or more (%s) is beyond the "
            "air-mass formula: the position's values are asterisks (or "
            "meaningless); give only positions with the sun above the "
            "horizon" % _show(float(z[k])))),
        (ERROR, "zenith-below-horizon", below_horizon, "Z", lambda k: (
            "a zenith angle from 90 degrees on (%s) puts the sun at or below "
            "the horizon: the horizontal beam term is negative; leave such "
            "positions out" % _show(float(z[k])))),
        (ERROR, "zenith-negative", ~air_mass & ~below_horizon & (z < 0.0),
         "Z", lambda k: (
             "a zenith angle below 0 (%s) is not a sun position; zenith "
             "angles run from 0 (overhead) to 90" % _show(float(z[k])))),
        (ERROR, "incidence-beyond-90", beyond_90, "AI", lambda k: (
            "an angle of incidence above 90 degrees (%s): the sun is behind "
            "the surface and the model's beam and circumsolar terms turn "
            "negative (it does not clip them); give 90 for such positions"
            % _show(float(ai[k])))),
        (WARNING, "incidence-negative", negative_incidence, "AI", lambda k: (
            "a negative angle of incidence (%s) is taken as its opposite"
            % _show(float(ai[k])))),
        (WARNING, "incidence-geometry",
         tilted & ~beyond_90 & ~negative_incidence
         & (tilt_range.low <= file_tilt) & (file_tilt <= tilt_range.high)
         & ~np.isnan(z) & ~on_surface, "AI", lambda k: (
             "with the zenith angle %s and the tilt %s the angle of "
             "incidence lies between %s and %s, not at %s: are the two "
             "columns (Z AI) swapped or from another surface?" % (
                 _show(float(z[k])), _show(float(file_tilt[k])),
                 _show(float(abs(z[k] - file_tilt[k]))),
                 _show(float(min(z[k] + file_tilt[k], 180.0))),
                 _show(float(ai[k]))))),
    ]
    found = []
    for level, kind, mask, item, text in kinds:
        if not mask.any():
            continue
        rows = np.flatnonzero(mask)
        first = int(position_file[rows[0]])
        mine = rows[position_file[rows] == first]
        finding = Finding(level, kind, name,
                          [int(n) for n in position_line[mine]],
                          text(int(mine[0])), [item])
        found.append((first, int(mine[0]), _Judged(
            finding, first, len(np.unique(position_file[rows])))))
    found.sort(key=lambda f: f[:2])
    return [j for _, _, j in found]


# ---------------------------------------------------------------------------
# The spectral table
# ---------------------------------------------------------------------------

@dataclass
class Table:
    """The records the program reads from a table, in order: (line, WL,
    ETR, ABW, ABO, ABG); `complete` is False when the reader stops with a
    failure before the end of the file (at record len(records) + 1)."""
    records: list = field(default_factory=list)
    complete: bool = True


def read_records(name, data, used=None):
    """(Table, findings): the records the program reads from a spectral
    table's bytes (CR LF lines).  `used`: the number of records a run reads
    (NSPEC), or None for every record."""
    reader = _reader()
    names = list(reader.TABLE_STEP[0])
    text = _lines_of(data)
    table = Table()
    findings = []
    per_kind = {}
    state = [0.0] * 5
    for step in reader.read_table(data):
        number = len(table.records) + 1
        in_use = used is None or number <= used
        failure = step.failure
        if failure:
            if failure.status == reader.END_OF_FILE and all(
                    line is None for line in step.lines):
                break       # the end of the table
            table.complete = False
            finding = _failure_finding(name, failure,
                                       "record %d" % number)
            if not in_use:
                finding.level = WARNING
                finding.text += (" (a record no run reads with NSPEC = %d)"
                                 % used)
            findings.append(finding)
            break
        if in_use:
            # A sixth column is never read: odd but harmless.
            for f in _step_findings(name, step, names,
                                    "a table record", text, extra=WARNING):
                per_kind.setdefault((f.level, f.kind), []).append(f)
            if step.last_line > step.first_line and \
                    not _unread_values(step.skipped):
                per_kind.setdefault((WARNING, "record-over-lines"), []) \
                    .append(Finding(
                        WARNING, "record-over-lines", name,
                        list(range(step.first_line, step.last_line + 1)),
                        "a record continues over several lines; the program "
                        "reads it so, but a record on a line of its own is "
                        "easier to check (and the batch needs it)"))
        for k, value in enumerate(step.values):
            if value is not None:
                state[k] = value
        table.records.append((step.first_line, *state))
    for (level, kind), group in per_kind.items():
        lines = [n for f in group for n in f.lines]
        findings.append(Finding(level, kind, name, lines, group[0].text))
    return table, findings


def table_findings(name, table, params):
    """Findings about the records a run reads, given its parameters (or
    None when the parameter file cannot be read: every record then)."""
    findings = []
    records = table.records
    used = records
    parameter_file = _file_names()[0]
    if params is not None and params.header_read:
        nspec = params.values["NSPEC"]
        if nspec > len(records) and table.complete:
            findings.append(Finding(
                ERROR, "nspec-above-records", parameter_file,
                [params.lines["NSPEC"]],
                "NSPEC = %d but the table holds %d records: every sun "
                "position ends with 'end of file' at record %d, the run "
                "fails after the first position's %d lines. Set NSPEC to %d "
                "at most" % (nspec, len(records), len(records) + 1,
                             len(records), len(records)), ["NSPEC"]))
        used = records[:max(nspec, 0)]
    if not used:
        return findings

    def group(level, kind, rows, text):
        if rows:
            findings.append(Finding(level, kind, name,
                                    [r[0] for r in rows], text))

    wl = [r[1] for r in used]
    group(ERROR, "wavelength-not-positive",
          [r for r in used if not r[1] > 0.0],
          "a wavelength of 0 or below: a negative wavelength (or -0) ends "
          "the run with the logarithm failure, 0 gives asterisks; "
          "wavelengths are positive, in micrometres")
    group(ERROR, "wavelength-order",
          [used[i] for i in range(1, len(used)) if not wl[i] > wl[i - 1]],
          "the wavelengths must ascend strictly from record to record (the "
          "reflectance is interpolated moving forward only); these are not "
          "above the record before")
    if max(w for w in wl if w == w) > NANOMETRE_LIMIT:
        group(ERROR, "nanometres", [r for r in used
                                    if r[1] > NANOMETRE_LIMIT][:1],
              "wavelengths above %g look like nanometres; the program takes "
              "micrometres (divide by 1000; irradsim-batch table "
              "converts a CSV with wavelength_nm)" % NANOMETRE_LIMIT)
    for column, item, what in (
            (2, "ETR", "an extraterrestrial irradiance is 0 or more"),
            (3, "ABW", "absorption coefficients are 0 or more"),
            (4, "ABO", "absorption coefficients are 0 or more"),
            (5, "ABG", "absorption coefficients are 0 or more")):
        group(ERROR, "negative-" + item.lower(),
              [r for r in used if r[column] < 0.0],
              "negative %s values: %s" % (item, what))
    group(ERROR, "not-finite", [r for r in used
                                if not all(math.isfinite(x) for x in r[1:])],
          "a value beyond the single-precision range (above about 3.4E38) "
          "is read as an infinity")
    sun_facing_or_tilted = params is None or not params.header_read or \
        params.values["ISURF"] != 3
    if sun_facing_or_tilted:
        group(ERROR, "zero-etr", [r for r in used if r[2] == 0.0],
              "an extraterrestrial value of 0: on a tilted or sun-facing "
              "surface the model divides by it, and the line's global and "
              "diffuse values are asterisks (NaN); leave the record out or "
              "give a small positive value")
    if params is not None and params.header_read:
        findings += _reflectance_findings(name, used, params)
    return findings


def _reflectance_findings(name, used, params):
    """The reflectance as the program forms it along the records: the
    interval moves on by at most one point per record, and beyond the
    sixth point the last interval is extrapolated."""
    v = params.values
    parameter_file = _file_names()[0]
    waves = [v["RFWAV%d" % k] for k in range(1, 7)]
    refl = [v["RFVAL%d" % k] for k in range(1, 7)]
    if not all(waves[k] > waves[k - 1] for k in range(1, 6)):
        return []       # reported with the points
    findings = []
    lagging, outside, beyond, before = [], [], [], []
    reflectance = for_item("RFVAL")
    low, high = reflectance.low - 1e-6, reflectance.high + 1e-6
    irf = 2
    for record in used:
        line, wl = record[0], record[1]
        if wl > waves[irf - 1] and irf < 6:
            irf += 1
        slope = (refl[irf - 1] - refl[irf - 2]) / (waves[irf - 1] -
                                                   waves[irf - 2])
        rgnd = (wl - waves[irf - 2]) * slope + refl[irf - 2]
        if wl > waves[irf - 1] and irf < 6:
            lagging.append(line)
        if wl > waves[5]:
            beyond.append(line)
        if wl < waves[0]:
            before.append(line)
        if not low <= rgnd <= high:
            outside.append(line)
    rline = [params.lines["RFWAV6"]]
    if lagging:
        findings.append(Finding(
            WARNING, "reflectance-lag", name, lagging,
            "the table's wavelengths step over more than one reflectance "
            "point here; the program moves on by one point per record, so "
            "these records take the reflectance from an interval that does "
            "not hold their wavelength. Give the reflectance points further "
            "apart than the table's steps"))
    if beyond:
        findings.append(Finding(
            WARNING, "reflectance-short", parameter_file, rline,
            "the last reflectance point (W6 = %s) lies below the table's "
            "longest wavelength used (%s): beyond it the reflectance is "
            "extrapolated from points 5 and 6; give W6 at or beyond %s"
            % (_show(waves[5]), _show(used[-1][1]), _show(used[-1][1])),
            ["RFWAV6"]))
    if before:
        findings.append(Finding(
            WARNING, "reflectance-before", parameter_file,
            [params.lines["RFWAV1"]],
            "the first reflectance point (W1 = %s) lies above the table's "
            "first wavelength (%s): below it the reflectance is "
            "extrapolated from points 1 and 2" % (_show(waves[0]),
                                                  _show(used[0][1])),
            ["RFWAV1"]))
    if outside:
        findings.append(Finding(
            ERROR, "reflectance-out-of-range", name, outside,
            "the reflectance the program forms for these records (by "
            "extrapolation or a lagging interval) lies outside %s..%s; move "
            "the reflectance points to cover the table's wavelengths"
            % (_show(reflectance.low), _show(reflectance.high))))
    return findings


# ---------------------------------------------------------------------------
# A directory, and the inputs of a batch
# ---------------------------------------------------------------------------

def check_directory(directory="."):
    """Every finding about the run directory `directory`."""
    findings = []
    data = {}
    parameter_file, table_file, report_file = _file_names()
    for name in (parameter_file, table_file):
        path = os.path.join(directory, name)
        try:
            with open(path, "rb") as f:
                data[name] = f.read()
        except FileNotFoundError:
            findings.append(Finding(FATAL, "missing", name, [],
                                    "no such file; the program needs it in "
                                    "the directory it runs in"))
        except OSError as e:
            findings.append(Finding(FATAL, "unreadable", name, [],
                                    "cannot be read: %s" % (e.strerror or e)))
    if os.path.lexists(os.path.join(directory, report_file)):
        findings.append(Finding(
            ERROR, "report-exists", report_file, [],
            "the report file already exists and the program never "
            "overwrites it: the run would end at once. It may be left from "
            "an earlier run that failed; move it away or run in a new "
            "directory"))
    shown = None if directory in ("", ".") else directory
    findings += check_inputs(data.get(parameter_file), data.get(table_file),
                             shown)
    return findings


def check_inputs(parameter_data, table_data, directory=None):
    """Every finding about a parameter file's and a table's bytes (either
    may be None when it could not be read); `directory` is where they are,
    for the commands offered."""
    findings = []
    params = None
    parameter_file, table_file, _ = _file_names()

    def path(name):
        return os.path.join(directory, name) if directory else name

    if parameter_data is not None:
        found, fixed = line_end_findings(parameter_file, parameter_data,
                                         path(parameter_file))
        findings += found
        params, found = read_parameters(parameter_file, fixed)
        findings += found
        if params.header_read:
            findings += parameter_value_findings(parameter_file, params)
    if table_data is not None:
        found, fixed = line_end_findings(table_file, table_data,
                                         path(table_file))
        findings += found
        used = params.values["NSPEC"] if params is not None and \
            params.header_read else None
        table, found = read_records(table_file, fixed, used)
        findings += found
        findings += table_findings(table_file, table, params)
    return findings


# ---------------------------------------------------------------------------
# The inputs of a batch
# ---------------------------------------------------------------------------

# Errors that the batch records against the runs (they fail with the
# program's report, their times NaN) rather than refusing the case.
RECORDED_BY_RUNS = {"nspec-above-records"}


class InputsRefused(Exception):
    """The batch's table or parameter files would give wrong results."""


def named_by_case(finding, run=None, source=None):
    """`finding`, on a parameter file that the batch wrote, named instead
    by the case keys that gave its items (Finding.items), the program's
    items beside them, after the case file `source` when given: "case.toml:
    [atmosphere] tau5 or the times file's column tau5 (the program's
    TAU5)".  A finding about no item is named by the parameter file of
    the run numbered `run` (from 0), when given.  Changes and returns
    `finding`."""
    if finding.items:
        entries = []
        for item in finding.items:
            entry = for_item(item)
            if entry.case_key not in [e.case_key for e in entries]:
                entries.append(entry)
        finding.file = "%s%s (the program's %s)" % (
            source + ": " if source else "",
            " and ".join(e.in_case() for e in entries),
            ", ".join(finding.items))
        finding.lines = []
    elif run is not None:
        finding.file = "the parameter file of run %d" % (run + 1)
    return finding


def check_batch(table, runs, force=False, stream=None, source=None):
    """Check a batch's table once (a SpectralTable: `path`, `data`) and the
    parameter file of every run (objects with `index`, `parameter_file`).
    The findings on the parameter files name the case keys that gave their
    items (`named_by_case`), after the case file `source` when given.
    Warnings go to `stream` (stderr); errors raise InputsRefused, or with
    `force` are shown as warnings.  Returns the findings.

    The runs' values are read by the core and judged all at once; a
    parameter file that is not read the plain way (each step's values on a
    line of their own, nothing else in the file), which the batch's own
    never are, is checked whole as `check_inputs` checks one."""
    stream = stream if stream is not None else sys.stderr
    if not runs:
        return []
    parameter_file = _file_names()[0]
    read = _reader().parameter_values([run.parameter_file for run in runs])
    # (level, kind) -> [the finding of the first run with it, that run (an
    # index into runs), its place among that run's findings, the runs with
    # it]
    grouped = {}

    def gather(finding, ordinal, place, count):
        key = (finding.level, finding.kind)
        group = grouped.get(key)
        if group is None:
            grouped[key] = [finding, ordinal, place, count]
            return
        group[3] += count
        if ordinal < group[1]:
            group[:3] = finding, ordinal, place

    plain = np.flatnonzero(read["plain"])
    first = None
    if len(plain):
        values = {item: read["values"][plain, k]
                  for k, item in enumerate(read["items"])}
        lines = {item: read["lines"][plain, k]
                 for k, item in enumerate(read["items"])}
        position_file = np.searchsorted(plain, read["position_file"])
        for place, j in enumerate(_value_findings(
                parameter_file, values, lines, position_file,
                read["position_line"], read["zenith"], read["incidence"])):
            gather(j.finding, int(plain[j.first]), place, j.count)
        first = (int(plain[0]), _plain_parameters(read, int(plain[0])))
    for ordinal in np.flatnonzero(~read["plain"]).tolist():
        params, found = read_parameters(parameter_file,
                                        runs[ordinal].parameter_file)
        if params.header_read:
            found += parameter_value_findings(parameter_file, params)
            if first is None or ordinal < first[0]:
                first = (ordinal, params)
        for place, f in enumerate(found):
            gather(f, ordinal, place, 1)
    first = first[1] if first is not None else None
    findings = []
    for f, ordinal, _, count in sorted(grouped.values(),
                                       key=lambda g: g[1:3]):
        index = runs[ordinal].index
        named_by_case(f, index, source)
        notes = ["run %d" % (index + 1)] if f.items else []
        if count > 1:
            notes.append("the first of %d runs with this finding" % count)
        if notes:
            f.text += " (%s)" % ", ".join(notes)
        findings.append(f)
    name = table.path
    found, fixed = line_end_findings(name, table.data)
    findings += found
    used = first.values["NSPEC"] if first is not None else None
    table_read, found = read_records(name, fixed, used)
    findings += found
    findings += [named_by_case(f, source=source)
                 if f.file == parameter_file else f
                 for f in table_findings(name, table_read, first)]
    refusing = [f for f in findings if f.level in (ERROR, FATAL)
                and f.kind not in RECORDED_BY_RUNS]
    for f in findings:
        if f not in refusing or force:
            text = f.render()
            if f in refusing:
                text = text.replace(": error: ", ": error (--force: running "
                                    "anyway): ", 1)
            print("irradsim-batch: " + text, file=stream)
    if refusing and not force:
        raise InputsRefused(
            "the case's inputs would give wrong results (--force runs it "
            "anyway):\n" + "\n".join(f.render() for f in refusing))
    return findings


def _plain_parameters(read, ordinal):
    """The Parameters of one file of `parameter_values`, read the plain
    way."""
    integers = _integer_items()
    params = Parameters(header_read=True, complete=True)
    for k, item in enumerate(read["items"]):
        v = read["values"][ordinal, k]
        params.values[item] = int(v) if item in integers else float(v)
        params.lines[item] = int(read["lines"][ordinal, k])
    for k in np.flatnonzero(read["position_file"] == ordinal).tolist():
        params.positions.append((int(read["position_line"][k]),
                                 float(read["zenith"][k]),
                                 float(read["incidence"][k])))
    return params
