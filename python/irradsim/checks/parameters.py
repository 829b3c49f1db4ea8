"""The parameter file read as a run reads it, and its values judged:
codes, ranges (`irradsim.formats.ranges`), reflectance points, sun
positions; the values of many files at once."""

from dataclasses import dataclass, field

import numpy as np

from irradsim.checks.findings import ERROR, WARNING, Finding
from irradsim.checks.read_steps import (failure_finding, lines_of,
                                        program_reader, step_findings,
                                        truncation_findings)
from irradsim.formats.ranges import for_item, show


# The zenith angle from which the air-mass formula has no value: its base
# 93.885 - Z, rounded to single, is 0 or negative.
AIR_MASS_LIMIT = float(np.float32(93.885))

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
    reader = program_reader()
    read = reader.read_parameter_file(data)
    text = lines_of(data)
    params = Parameters()
    findings = []
    state = {n: 0 for names, _ in reader.PARAMETER_STEPS for n in names}
    header = len(reader.PARAMETER_STEPS)
    for (names, kinds), what, step in zip(reader.PARAMETER_STEPS, _STEP_WHAT,
                                          read.steps):
        if step.failure:
            params.failure = step.failure
            findings.append(failure_finding(name, step.failure,
                                            "the parameters"))
            return params, findings
        findings += step_findings(name, step, names, what, text)
        findings += truncation_findings(name, step, names, kinds)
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
                findings.append(failure_finding(
                    name, step.failure, "sun position %d" % (given + 1)))
            return params, findings
        findings += step_findings(name, step, position_names,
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
                   "it as read" % (item, show(value), side, show(low),
                                   show(high), "usual " if level == WARNING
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
    return [j.finding for j in value_findings(
        name, values, lines, np.zeros(len(rows), dtype=np.int64),
        np.array([r[0] for r in rows], dtype=np.int64),
        np.array([r[1] for r in rows], dtype=np.float64),
        np.array([r[2] for r in rows], dtype=np.float64))]


def integer_items():
    return {item for names, kinds in program_reader().PARAMETER_STEPS
            for item, kind in zip(names, kinds) if kind == "i"}


def value_findings(name, values, lines, position_file, position_line,
                   zenith, incidence):
    """The findings about the values of n parameter files at once, each
    with the first file that has it and how many do (a list of _Judged).
    `values` and `lines`: per item an array of its value (float64) and its
    line in each file; the sun positions of all the files in order, each
    with its file (an index), line, Z and AI."""
    integers = integer_items()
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
                    k + 1, show(float(waves[i, k])), k,
                    show(float(waves[i, k - 1]))) for k in bad),
            ["RFWAV%d" % (k + 1) for k in bad])

    entry = for_item("RFVAL")
    outside = ~((entry.low <= refl) & (refl <= entry.high))

    def out_of_range(i):
        ks = [k for k in range(6) if outside[i, k]]
        return Finding(
            ERROR, "reflectance-range", name,
            [int(lines["RFVAL%d" % (k + 1)][i]) for k in ks],
            "a reflectance is a fraction from %s to %s; %s" % (
                show(entry.low), show(entry.high), ", ".join(
                    "R%d = %s" % (k + 1, show(float(refl[i, k])))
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
            "horizon" % show(float(z[k])))),
        (ERROR, "zenith-below-horizon", below_horizon, "Z", lambda k: (
            "a zenith angle from 90 degrees on (%s) puts the sun at or below "
            "the horizon: the horizontal beam term is negative; leave such "
            "positions out" % show(float(z[k])))),
        (ERROR, "zenith-negative", ~air_mass & ~below_horizon & (z < 0.0),
         "Z", lambda k: (
             "a zenith angle below 0 (%s) is not a sun position; zenith "
             "angles run from 0 (overhead) to 90" % show(float(z[k])))),
        (ERROR, "incidence-beyond-90", beyond_90, "AI", lambda k: (
            "an angle of incidence above 90 degrees (%s): the sun is behind "
            "the surface and the model's beam and circumsolar terms turn "
            "negative (it does not clip them); give 90 for such positions"
            % show(float(ai[k])))),
        (WARNING, "incidence-negative", negative_incidence, "AI", lambda k: (
            "a negative angle of incidence (%s) is taken as its opposite"
            % show(float(ai[k])))),
        (WARNING, "incidence-geometry",
         tilted & ~beyond_90 & ~negative_incidence
         & (tilt_range.low <= file_tilt) & (file_tilt <= tilt_range.high)
         & ~np.isnan(z) & ~on_surface, "AI", lambda k: (
             "with the zenith angle %s and the tilt %s the angle of "
             "incidence lies between %s and %s, not at %s: are the two "
             "columns (Z AI) swapped or from another surface?" % (
                 show(float(z[k])), show(float(file_tilt[k])),
                 show(float(abs(z[k] - file_tilt[k]))),
                 show(float(min(z[k] + file_tilt[k], 180.0))),
                 show(float(ai[k]))))),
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
