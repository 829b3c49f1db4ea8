"""The times of a case and the atmosphere at each.

Times come from a range (start, end exclusive, step) or from a CSV file
with a column `time` and optional columns tau5, alpha, ozone, water and
pressure that override the case's [atmosphere] row by row (an empty cell
keeps the case's value).  Every time carries its zone (Z or an offset), or
is a local time of [times] timezone (an IANA name), and is kept in UTC.
"""

import datetime as dt
import math
import re

import numpy as np

from irradsim.batch.case import ATMOSPHERE_KEYS, CaseError, pressure_at
from irradsim.files import data_rows, read_csv_rows
from irradsim.formats.ranges import BY_COLUMN

MAX_TIMES = 10_000_000
# The times the dataset's datetime64[ns] holds, whole days of them.
FIRST_TIME = dt.datetime(1678, 1, 1, tzinfo=dt.timezone.utc)
END_OF_TIMES = dt.datetime(2262, 1, 1, tzinfo=dt.timezone.utc)
_STEP = re.compile(r"\s*([0-9]+(?:\.[0-9]*)?)\s*(s|min|h)\s*")
_SECONDS = {"s": 1, "min": 60, "h": 3600}


def parse_time(value, where, zone=None):
    """A timezone-aware datetime in UTC from an ISO 8601 text or a TOML
    datetime, with Z or an offset, or without one a local time of `zone`
    (a ZoneInfo) when given; CaseError naming `where` otherwise, and for a
    local time that does not exist or is ambiguous there."""
    if isinstance(value, dt.datetime):
        moment = value
    elif isinstance(value, str):
        try:
            moment = dt.datetime.fromisoformat(value.strip())
        except ValueError:
            raise CaseError("%s: not an ISO 8601 time: %r (for example "
                            "\"2026-06-21T12:00:00Z\")" % (where, value))
    else:
        raise CaseError("%s: must be a time, found %r" % (where, value))
    if moment.tzinfo is None or moment.utcoffset() is None:
        if zone is None:
            raise CaseError("%s: %r has no zone: add Z for UTC or an offset "
                            "such as +02:00, or give [times] timezone"
                            % (where, str(value)))
        try:
            moment = _local(moment.replace(tzinfo=None), zone, where, value)
        except OverflowError:
            moment = moment.replace(tzinfo=dt.timezone.utc)  # refused below
    try:
        moment = moment.astimezone(dt.timezone.utc)
    except OverflowError:
        moment = None
    if moment is None or not FIRST_TIME <= moment < END_OF_TIMES:
        raise CaseError("%s: %s is outside the years 1678 to 2261, the times "
                        "the dataset holds" % (where, str(value)))
    return moment


def _local(wall, zone, where, value):
    """The moment of the wall-clock time `wall` in `zone`; CaseError when
    the zone's clocks skip it (it does not exist) or pass it twice."""
    first = wall.replace(tzinfo=zone, fold=0)
    second = wall.replace(tzinfo=zone, fold=1)
    if first.utcoffset() == second.utcoffset():
        return first
    back = first.astimezone(dt.timezone.utc).astimezone(zone)
    if back.replace(tzinfo=None) != wall:
        raise CaseError("%s: %s does not exist in %s (its clocks skip it); "
                        "give the time with an offset" % (where, str(value),
                                                          zone.key))
    raise CaseError("%s: %s is ambiguous in %s (its clocks pass it twice); "
                    "give the time with an offset, such as %s or %s"
                    % (where, str(value), zone.key, _offset(first),
                       _offset(second)))


def _offset(moment):
    minutes = int(moment.utcoffset().total_seconds()) // 60
    return "%s%02d:%02d" % ("-" if minutes < 0 else "+", abs(minutes) // 60,
                            abs(minutes) % 60)


def local_times(times, zone):
    """The wall-clock times of `times` (datetime64[ns], UTC) in `zone`, as
    datetime64[ns] without a zone.  The zone's offset is looked up at each
    whole UTC hour the times touch and the hour after; only an hour whose
    two differ (a change of the clocks within it) is looked up by the
    minute."""
    def offset_at(minutes):
        return np.array([int(dt.datetime.fromtimestamp(60 * int(m), zone)
                             .utcoffset().total_seconds())
                         for m in minutes.tolist()], dtype=np.int64)

    minutes = times.astype("datetime64[m]").astype(np.int64)
    hours = minutes // 60
    unique, inverse = np.unique(hours, return_inverse=True)
    start, end = offset_at(unique * 60), offset_at(unique * 60 + 60)
    offsets = start[inverse]
    changing = np.flatnonzero(start[inverse] != end[inverse])
    if len(changing):
        offsets[changing] = offset_at(minutes[changing])
    return times + (offsets * 10**9).astype("timedelta64[ns]")


def parse_step(text, where):
    """The step in seconds of a text such as "1h", "15min" or "30s"."""
    match = _STEP.fullmatch(text or "")
    if not match or float(match.group(1)) <= 0:
        raise CaseError("%s: must be a positive number with s, min or h, "
                        "found %r" % (where, text))
    return float(match.group(1)) * _SECONDS[match.group(2)]


def read_times(case):
    """(times, columns): the case's times, and the times file's columns
    (none for a range), as `case_times` forms the atmosphere from them."""
    zone = case.times.get("timezone")
    if "file" in case.times:
        return _read_times_file(case.times["file"], zone)
    return _range(case.times, zone), {}


def case_times(case, read=None):
    """(times, atmosphere): the case's times as a numpy datetime64[ns] array
    (UTC), and a dict of float64 arrays, one value per time, for tau5,
    alpha, ozone, water and pressure.  read: `read_times`'s result for the
    case, when made (the sites of a case share it)."""
    times, columns = read if read is not None else read_times(case)
    n = len(times)
    atmosphere = {}
    for key in ATMOSPHERE_KEYS:
        default = case.atmosphere[key]
        if key == "pressure" and default is None:
            default = pressure_at(case.elevation)
        fallback = np.nan if default is None else default
        column = columns.get(key)
        if column is None:
            values = np.full(n, fallback, dtype=np.float64)
        else:
            values = np.array([fallback if v is None else v for v in column],
                              dtype=np.float64)
        if np.isnan(values).any():
            row = int(np.flatnonzero(np.isnan(values))[0])
            where = case.times.get("file", case.source)
            raise CaseError("%s: time %d: no %s: give [atmosphere] %s or a "
                            "column %s in the times file"
                            % (where, row + 1, key, key, key))
        atmosphere[key] = values
    return times, atmosphere


def _range(given, zone=None):
    """The times from start (inclusive) to end (exclusive) by step, each
    given as (the key that names it, its value)."""
    start_key, start = given["start"]
    end_key, end = given["end"]
    step_key, step = given["step"]
    start = parse_time(start, start_key, zone)
    end = parse_time(end, end_key, zone)
    seconds = parse_step(step, step_key)
    if end <= start:
        raise CaseError("%s: must come after start (end is exclusive)"
                        % end_key)
    count = math.ceil((end - start).total_seconds() / seconds)
    if count > MAX_TIMES:
        raise CaseError("%s: %d times, more than %d; split the case"
                        % (step_key, count, MAX_TIMES))
    begin = np.datetime64(start.replace(tzinfo=None), "ns")
    offsets = np.arange(count, dtype=np.float64) * seconds
    times = begin + np.round(offsets * 1e9).astype("timedelta64[ns]")
    stop = np.datetime64(end.replace(tzinfo=None), "ns")
    return times[times < stop]


def _read_times_file(path, zone=None):
    rows = read_csv_rows(path, CaseError, what="the times file",
                         expected="a header line with a column time")
    header = [h.strip() for h in rows[0]]
    if "time" not in header:
        # Not quoted: the file may be anything but a times file.
        raise CaseError("%s: line 1: no column time: expected a CSV file "
                        "whose first line names its columns, time among "
                        "them" % path)
    for name in header:
        if name != "time" and name not in ATMOSPHERE_KEYS:
            raise CaseError("%s: line 1: unknown column %r (known: time, %s)"
                            % (path, name, ", ".join(ATMOSPHERE_KEYS)))
    if len(set(header)) != len(header):
        raise CaseError("%s: line 1: a column is named twice" % path)
    index = {name: header.index(name) for name in header}
    times = []
    columns = {name: [] for name in header if name != "time"}
    for lineno, row in data_rows(rows, path, CaseError):
        moment = parse_time(row[index["time"]],
                            "%s: line %d: time" % (path, lineno), zone)
        times.append(np.datetime64(moment.replace(tzinfo=None), "ns"))
        for name in columns:
            cell = row[index[name]].strip()
            if cell == "":
                columns[name].append(None)
                continue
            where = "%s: line %d: %s" % (path, lineno, name)
            try:
                value = float(cell)
            except ValueError:
                raise CaseError("%s: not a number: %r" % (where, cell))
            entry = BY_COLUMN[name]
            why = entry.refusal(value)
            if why:
                raise CaseError("%s = %s: %s (the program's %s)"
                                % (where, cell, why, entry.item))
            columns[name].append(value)
        if len(times) > MAX_TIMES:
            raise CaseError("%s: more than %d times; split the case"
                            % (path, MAX_TIMES))
    if not times:
        raise CaseError("%s: no times after the header line" % path)
    return np.array(times, dtype="datetime64[ns]"), columns
