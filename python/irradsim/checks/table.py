"""The spectral table read as a run reads it, and its records judged:
wavelengths, coefficients, zero extraterrestrial values, the reflectance
the program forms along them, NSPEC against the records."""

import math
from dataclasses import dataclass, field

from irradsim.checks.findings import ERROR, WARNING, Finding
from irradsim.checks.read_steps import (failure_finding, file_names,
                                        lines_of, program_reader,
                                        step_findings, unread_values)
from irradsim.formats.ranges import for_item, show


NANOMETRE_LIMIT = 100.0   # a wavelength in um above this is in nm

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
    reader = program_reader()
    names = list(reader.TABLE_STEP[0])
    text = lines_of(data)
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
            finding = failure_finding(name, failure,
                                      "record %d" % number)
            if not in_use:
                finding.level = WARNING
                finding.text += (" (a record no run reads with NSPEC = %d)"
                                 % used)
            findings.append(finding)
            break
        if in_use:
            # A sixth column is never read: odd but harmless.
            for f in step_findings(name, step, names,
                                   "a table record", text, extra=WARNING):
                per_kind.setdefault((f.level, f.kind), []).append(f)
            if step.last_line > step.first_line and \
                    not unread_values(step.skipped):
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
    parameter_file = file_names()[0]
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
    parameter_file = file_names()[0]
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
            % (show(waves[5]), show(used[-1][1]), show(used[-1][1])),
            ["RFWAV6"]))
    if before:
        findings.append(Finding(
            WARNING, "reflectance-before", parameter_file,
            [params.lines["RFWAV1"]],
            "the first reflectance point (W1 = %s) lies above the table's "
            "first wavelength (%s): below it the reflectance is "
            "extrapolated from points 1 and 2" % (show(waves[0]),
                                                  show(used[0][1])),
            ["RFWAV1"]))
    if outside:
        findings.append(Finding(
            ERROR, "reflectance-out-of-range", name, outside,
            "the reflectance the program forms for these records (by "
            "extrapolation or a lagging interval) lies outside %s..%s; move "
            "the reflectance points to cover the table's wavelengths"
            % (show(reflectance.low), show(reflectance.high))))
    return findings
