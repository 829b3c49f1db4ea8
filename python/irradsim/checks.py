"""Checks of a run's input files: what the program would silently get wrong.

The program accepts whatever its reader accepts and computes with every
value as read.  These checks read the parameter file and the spectral
table exactly as the program does (`freeform`) and report, with the file,
the line and what to do:

- line ends other than CR LF, a byte-order mark, data after a control-Z;
- a read step failing where the program would end the run;
- a read step whose line holds more values than it takes (a decimal
  comma?), or fewer, so that it takes values from the next line and skips
  the rest of that one;
- values beyond their accepted range (errors) or their usual range
  (warnings), both from `ranges`; sun positions the model cannot take
  (zenith at or beyond the horizon, incidence beyond 90 degrees),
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
(`named_by_case`).
"""

import math
import os
import re
import shlex
import sys
from dataclasses import dataclass, field

from .freeform import END_OF_FILE, FreeFormReader, INVALID_NUMBER, \
    MISSING_SEPARATOR, to_single
from .ranges import for_item, show as _show

PARAMETER_FILE = "IRRADSIM_TAPE1.txt"
TABLE_FILE = "IRRADSIM_TAPE2.txt"
REPORT_FILE = "IRRADSIM_OUTPUT.txt"

FATAL, ERROR, WARNING = "fatal", "error", "warning"

# The zenith angle from which the air-mass formula has no value: its base
# 93.885 - Z, rounded to single, is 0 or negative.
AIR_MASS_LIMIT = to_single(93.885)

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


_FAILURE_ADVICE = {
    MISSING_SEPARATOR: "a number is followed by a character that cannot end "
                       "it: look for a typo in the number (a letter, a "
                       "second point, a semicolon) or a lone LF line end",
    INVALID_NUMBER: "a value is not a number: look for a letter, a lone sign "
                    "or point, or more than 30 digits",
    END_OF_FILE: "the file ends before the step has all its values",
}


def _failure_finding(name, failure, what):
    advice = _FAILURE_ADVICE.get(failure.condition, "")
    return Finding(ERROR, "read-failure", name, [failure.record],
                   "the program stops reading %s here with '%s' (position "
                   "%d of the line) and the run ends%s" % (
                       what, failure.condition, failure.position,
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
    for item, kind, value, text, line in zip(names, kinds, step.values,
                                             step.texts, step.lines):
        if kind == "i" and text is not None and value is not None:
            if float(_python_number(text)) != value:
                findings.append(Finding(
                    WARNING, "truncated", name, [line],
                    "%s is an integer item: the text %s is read as %d"
                    % (item, text, value), [item]))
    return findings


def _python_number(text):
    text = text.replace("D", "E").replace("d", "e")
    m = re.fullmatch(r"(.*[0-9.])([+-][0-9]+)", text)
    if m and "e" not in text.lower():
        text = m.group(1) + "E" + m.group(2)
    return float(text.rstrip("+-").rstrip("Ee") if text[-1] in "Ee+-"
                 else text)


def _lines_of(data):
    return {n: line for n, line in enumerate(data.split(b"\r\n"), 1)}


# ---------------------------------------------------------------------------
# The parameter file
# ---------------------------------------------------------------------------

STEP_ITEMS = [
    ("iii", ["ISURF", "NUNITS", "NUMSPT"], "the first read step"),
    ("rrrrrrii", ["TAU5", "ALPHA", "O3", "W", "TILT", "SPR", "NDAY",
                  "NSPEC"], "the second read step (the atmosphere line)"),
    ("r" * 12, ["RFWAV%d" % (k // 2 + 1) if k % 2 == 0 else
                "RFVAL%d" % (k // 2 + 1) for k in range(12)],
     "the reflectance step"),
]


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
    reader = FreeFormReader(data)
    text = _lines_of(data)
    params = Parameters()
    findings = []
    state = {n: 0 for _, names, _ in STEP_ITEMS for n in names}
    for kinds, names, what in STEP_ITEMS:
        step = reader.step(kinds)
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
    given = 0
    while given < count:
        step = reader.step("rr")
        if step.failure:
            params.failure = step.failure
            if step.failure.condition == END_OF_FILE:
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
        given += 1
        findings += _step_findings(name, step, ["Z", "AI"],
                                   "the sun position step", text)
        z = step.values[0] if step.values[0] is not None else z
        ai = step.values[1] if step.values[1] is not None else ai
        params.positions.append((step.first_line, z, ai))
    rest = reader.content[reader.next:]
    if rest.strip(b" \t\r\n,"):
        findings.append(Finding(
            WARNING, "lines-not-read", name,
            [reader.record + 1] if count > 0 else [],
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


def parameter_value_findings(name, params):
    """Findings about the values of a parameter file read whole."""
    v, lines = params.values, params.lines
    findings = []
    for item, effect in (
            ("ISURF", "the report has no surface header and the surface is "
             "taken as tilted"),
            ("NUNITS", "the report gives photons per eV")):
        entry = for_item(item)
        codes = sorted(entry.codes.values())
        if v[item] not in codes:
            findings.append(Finding(
                ERROR, "range:" + item, name, [lines[item]],
                "%s = %d is not one of %s, %s; %s" % (
                    item, v[item], ", ".join(map(str, codes)), entry.what,
                    effect), [item]))
    if v["NUMSPT"] <= 0:
        findings.append(Finding(
            WARNING, "no-positions", name, [lines["NUMSPT"]],
            "NUMSPT = %d: no sun position is computed, the report holds its "
            "header only" % v["NUMSPT"], ["NUMSPT"]))
    if v["NSPEC"] <= 0:
        findings.append(Finding(
            WARNING, "no-records", name, [lines["NSPEC"]],
            "NSPEC = %d: no spectral line is computed" % v["NSPEC"],
            ["NSPEC"]))
    checked = ["TAU5", "ALPHA", "O3", "W", "SPR", "NDAY"]
    tilted = v["ISURF"] not in (1, 3)
    if tilted:
        checked.append("TILT")
    for item in checked:
        finding = _range_finding(name, item, v[item], lines[item])
        if finding:
            findings.append(finding)
    findings += _reflectance_point_findings(name, v, lines)
    findings += _position_findings(name, params, tilted)
    return findings


def _reflectance_point_findings(name, v, lines):
    findings = []
    waves = [v["RFWAV%d" % k] for k in range(1, 7)]
    values = [v["RFVAL%d" % k] for k in range(1, 7)]
    bad = [k for k in range(1, 6) if not waves[k] > waves[k - 1]]
    if bad:
        findings.append(Finding(
            ERROR, "reflectance-order", name,
            [lines["RFWAV%d" % (k + 1)] for k in bad],
            "the reflectance wavelengths must ascend strictly; %s. The "
            "program interpolates between neighbouring points and divides "
            "by their distance" % "; ".join(
                "W%d = %s is not above W%d = %s" % (
                    k + 1, _show(waves[k]), k, _show(waves[k - 1]))
                for k in bad), ["RFWAV%d" % (k + 1) for k in bad]))
    entry = for_item("RFVAL")
    outside = [k for k in range(6)
               if not entry.low <= values[k] <= entry.high]
    if outside:
        findings.append(Finding(
            ERROR, "reflectance-range", name,
            [lines["RFVAL%d" % (k + 1)] for k in outside],
            "a reflectance is a fraction from %s to %s; %s" % (
                _show(entry.low), _show(entry.high), ", ".join(
                    "R%d = %s" % (k + 1, _show(values[k]))
                    for k in outside)),
            ["RFVAL%d" % (k + 1) for k in outside]))
    return findings


def _position_findings(name, params, tilted):
    findings = []
    by_kind = {}

    def add(level, kind, line, text):
        by_kind.setdefault((level, kind), ([], text))[0].append(line)

    tilt = params.values["TILT"]
    tilt_range = for_item("TILT")
    for line, z, ai in params.positions:
        if z != z or z >= AIR_MASS_LIMIT:
            add(ERROR, "zenith-air-mass", line,
                "a zenith angle of 93.885 degrees or more (%s) is beyond "
                "the air-mass formula: the position's values are asterisks "
                "(or meaningless); give only positions with the sun above "
                "the horizon" % _show(z))
        elif z >= 90.0:
            add(ERROR, "zenith-below-horizon", line,
                "a zenith angle from 90 degrees on (%s) puts the sun at or "
                "below the horizon: the horizontal beam term is negative; "
                "leave such positions out" % _show(z))
        elif z < 0.0:
            add(ERROR, "zenith-negative", line,
                "a zenith angle below 0 (%s) is not a sun position; zenith "
                "angles run from 0 (overhead) to 90" % _show(z))
        if not tilted:
            continue
        if ai != ai or ai > 90.0:
            add(ERROR, "incidence-beyond-90", line,
                "an angle of incidence above 90 degrees (%s): the sun is "
                "behind the surface and the model's beam and circumsolar "
                "terms turn negative (it does not clip them); give 90 for "
                "such positions" % _show(ai))
        elif ai < 0.0:
            add(WARNING, "incidence-negative", line,
                "a negative angle of incidence (%s) is taken as its "
                "opposite" % _show(ai))
        elif tilt_range.low <= tilt <= tilt_range.high and z == z and \
                not abs(z - tilt) - 0.01 <= ai <= z + tilt + 0.01:
            add(WARNING, "incidence-geometry", line,
                "with the zenith angle %s and the tilt %s the angle of "
                "incidence lies between %s and %s, not at %s: are the two "
                "columns (Z AI) swapped or from another surface?" % (
                    _show(z), _show(tilt), _show(abs(z - tilt)),
                    _show(min(z + tilt, 180.0)), _show(ai)))
    for (level, kind), (lines, text) in by_kind.items():
        findings.append(Finding(level, kind, name, lines, text,
                                ["Z" if kind.startswith("zenith") else "AI"]))
    return findings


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


TABLE_NAMES = ["WL", "ETR", "ABW", "ABO", "ABG"]


def read_records(name, data, used=None):
    """(Table, findings): the records the program reads from a spectral
    table's bytes (CR LF lines).  `used`: the number of records a run reads
    (NSPEC), or None for every record."""
    reader = FreeFormReader(data)
    text = _lines_of(data)
    table = Table()
    findings = []
    per_kind = {}
    state = [0.0] * 5
    while True:
        step = reader.step("rrrrr")
        number = len(table.records) + 1
        in_use = used is None or number <= used
        if step.failure:
            failure = step.failure
            if failure.condition == END_OF_FILE and all(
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
            for f in _step_findings(name, step, TABLE_NAMES,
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
    if params is not None and params.header_read:
        nspec = params.values["NSPEC"]
        if nspec > len(records) and table.complete:
            findings.append(Finding(
                ERROR, "nspec-above-records", PARAMETER_FILE,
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
            WARNING, "reflectance-short", PARAMETER_FILE, rline,
            "the last reflectance point (W6 = %s) lies below the table's "
            "longest wavelength used (%s): beyond it the reflectance is "
            "extrapolated from points 5 and 6; give W6 at or beyond %s"
            % (_show(waves[5]), _show(used[-1][1]), _show(used[-1][1])),
            ["RFWAV6"]))
    if before:
        findings.append(Finding(
            WARNING, "reflectance-before", PARAMETER_FILE,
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
    for name in (PARAMETER_FILE, TABLE_FILE):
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
    if os.path.lexists(os.path.join(directory, REPORT_FILE)):
        findings.append(Finding(
            ERROR, "report-exists", REPORT_FILE, [],
            "the report file already exists and the program never "
            "overwrites it: the run would end at once. It may be left from "
            "an earlier run that failed; move it away or run in a new "
            "directory"))
    shown = None if directory in ("", ".") else directory
    findings += check_inputs(data.get(PARAMETER_FILE), data.get(TABLE_FILE),
                             shown)
    return findings


def check_inputs(parameter_data, table_data, directory=None):
    """Every finding about a parameter file's and a table's bytes (either
    may be None when it could not be read); `directory` is where they are,
    for the commands offered."""
    findings = []
    params = None

    def path(name):
        return os.path.join(directory, name) if directory else name

    if parameter_data is not None:
        found, fixed = line_end_findings(PARAMETER_FILE, parameter_data,
                                         path(PARAMETER_FILE))
        findings += found
        params, found = read_parameters(PARAMETER_FILE, fixed)
        findings += found
        if params.header_read:
            findings += parameter_value_findings(PARAMETER_FILE, params)
    if table_data is not None:
        found, fixed = line_end_findings(TABLE_FILE, table_data,
                                         path(TABLE_FILE))
        findings += found
        used = params.values["NSPEC"] if params is not None and \
            params.header_read else None
        table, found = read_records(TABLE_FILE, fixed, used)
        findings += found
        findings += table_findings(TABLE_FILE, table, params)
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
    `force` are shown as warnings.  Returns the findings."""
    stream = stream if stream is not None else sys.stderr
    if not runs:
        return []
    findings = []
    first = None
    grouped = {}
    for run in runs:
        params, found = read_parameters(PARAMETER_FILE, run.parameter_file)
        if params.header_read:
            found += parameter_value_findings(PARAMETER_FILE, params)
            first = first or params
        for f in found:
            # one finding of each kind, shown once for all the runs
            key = (f.level, f.kind)
            if key in grouped:
                grouped[key][2] += 1
                continue
            grouped[key] = [named_by_case(f, run.index, source), run.index,
                            1]
    for f, index, count in grouped.values():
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
                 if f.file == PARAMETER_FILE else f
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
