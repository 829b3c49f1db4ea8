"""The checks of a run directory, and of a parameter file's and a table's
bytes."""

import os

from irradsim.checks.findings import ERROR, FATAL, Finding
from irradsim.checks.line_ends import line_end_findings
from irradsim.checks.parameters import (parameter_value_findings,
                                        read_parameters)
from irradsim.checks.read_steps import file_names
from irradsim.checks.table import read_records, table_findings
from irradsim.files import read_bytes


class _Unreadable(Exception):
    pass


def check_directory(directory="."):
    """Every finding about the run directory `directory`."""
    findings = []
    data = {}
    parameter_file, table_file, report_file = file_names()
    for name in (parameter_file, table_file):
        path = os.path.join(directory, name)
        if not os.path.lexists(path):
            findings.append(Finding(FATAL, "missing", name, [],
                                    "no such file; the program needs it in "
                                    "the directory it runs in"))
            continue
        try:
            data[name] = read_bytes(path, _Unreadable)
        except _Unreadable as e:
            why = str(e).split(": ", 2)[-1]
            findings.append(Finding(FATAL, "unreadable", name, [],
                                    "cannot be read: %s" % why))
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
    parameter_file, table_file, _ = file_names()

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
