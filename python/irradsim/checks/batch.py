"""The checks of a batch's inputs: its table once and the values of all
its runs' parameter files at once, the findings named by the case keys
that gave them."""

import sys

import numpy as np

from irradsim.checks.findings import ERROR, FATAL
from irradsim.checks.line_ends import line_end_findings
from irradsim.checks.parameters import (Parameters, integer_items,
                                        parameter_value_findings,
                                        read_parameters, value_findings)
from irradsim.checks.read_steps import file_names, program_reader
from irradsim.checks.table import read_records, table_findings
from irradsim.formats.ranges import for_item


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


def check_batch(table, runs, force=False, stream=None, source=None,
                check_table=True):
    """Check a batch's table once (a SpectralTable: `path`, `data`) and the
    parameter file of every run (objects with `index`, `parameter_file`).
    The findings on the parameter files name the case keys that gave their
    items (`named_by_case`), after the case file `source` when given.
    check_table: False when the table was checked already (for another
    site of the same case).
    Warnings go to `stream` (stderr); errors raise InputsRefused, or with
    `force` are shown as warnings.  Returns the findings.

    The runs' values are read by the core and judged all at once; a
    parameter file that is not read the plain way (each step's values on a
    line of their own, nothing else in the file), which the batch's own
    never are, is checked whole as `check_inputs` checks one."""
    stream = stream if stream is not None else sys.stderr
    if not runs:
        return []
    parameter_file = file_names()[0]
    read = program_reader().parameter_values(
        [run.parameter_file for run in runs])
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
        for place, j in enumerate(value_findings(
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
    if check_table:
        name = table.path
        found, fixed = line_end_findings(name, table.data)
        findings += found
        used = first.values["NSPEC"] if first is not None else None
        table_read, found = read_records(name, fixed, used)
        findings += found
        findings += [named_by_case(f, source=source)
                     if f.file == parameter_file else f
                     for f in table_findings(name, table_read, first)]
    refusing = [f for f in findings if f.level in (ERROR, FATAL)]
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
    integers = integer_items()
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
