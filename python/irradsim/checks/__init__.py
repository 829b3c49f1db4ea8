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

from irradsim.checks.batch import InputsRefused, check_batch, named_by_case
from irradsim.checks.findings import (ERROR, FATAL, WARNING, Finding,
                                      exit_status)
from irradsim.checks.inputs import check_directory, check_inputs
from irradsim.checks.line_ends import line_end_findings
from irradsim.checks.parameters import (Parameters, parameter_value_findings,
                                        read_parameters)
from irradsim.checks.read_steps import condition
from irradsim.checks.table import Table, read_records, table_findings

__all__ = ["ERROR", "FATAL", "WARNING", "Finding", "InputsRefused",
           "Parameters", "Table", "check_batch",
           "check_directory", "check_inputs", "condition", "exit_status",
           "line_end_findings", "named_by_case", "parameter_value_findings",
           "read_parameters", "read_records", "table_findings"]
