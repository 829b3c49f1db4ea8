"""The report as tidy rows: one row per spectral line, standard library only."""

PROG = "irradsim-report"

RUN_COLUMNS = ["NUNITS", "NDAY", "ERV", "TAU5", "ALPHA", "W", "O3"]
POSITION_COLUMNS = ["Z", "TILT", "AI", "AM", "SPR", "AMP", "AMO"]


def csv_columns(report):
    return (["surface"] + RUN_COLUMNS + ["position"] + POSITION_COLUMNS
            + report.shape.columns)


def csv_rows(report):
    """One row per spectral line, and the fields of asterisks behind empty
    cells as (column name, Field) pairs, each field once."""
    rows = []
    starred = []
    run = [report.fields[name] for name in RUN_COLUMNS]
    starred += [(n, f) for n, f in zip(RUN_COLUMNS, run) if f.starred]
    for position in report.positions:
        pos = [position.fields[name] for name in POSITION_COLUMNS]
        if position.lines:
            starred += [(n, f) for n, f in zip(POSITION_COLUMNS, pos)
                        if f.starred]
        for line in position.lines:
            starred += [(n, f) for n, f in zip(report.shape.columns, line)
                        if f.starred]
            rows.append([report.surface or ""]
                        + [f.cell() for f in run]
                        + [str(position.number)]
                        + [f.cell() for f in pos]
                        + [f.cell() for f in line])
    return rows, starred


def starred_warning(starred):
    """The stderr warning for fields of asterisks, or None."""
    if not starred:
        return None
    by_column = {}
    for name, field in starred:
        by_column.setdefault(name, []).append(field.lineno)
    parts = []
    for name, linenos in by_column.items():
        shown = ", ".join(str(n) for n in linenos[:5])
        if len(linenos) > 5:
            shown += ", ... (%d in all)" % len(linenos)
        parts.append("%s (line%s %s)"
                     % (name, "" if len(linenos) == 1 else "s", shown))
    count = len(starred)
    return ("%s: warning: %d field%s of asterisks (a value too wide for its "
            "field, or not a number) left empty: %s"
            % (PROG, count, "" if count == 1 else "s", "; ".join(parts)))


