"""From a case's times to runs: sun positions, grouping, parameter files.

Every daylight time becomes one sun position; times with the same day of
the year and the same atmosphere share one run, so one parameter file,
unless they lie in different chunks of the dataset (`time_chunk` times
each), which get a run each.
A value the user wrote (the atmosphere, the tilt, the reflectance points)
becomes the single the program's reader reads from its decimal text; a
computed angle, the single nearest to it.  The parameter file is written
by the core, whose every text is proven to read back as its single, and
the plan records those singles: they are exactly what the run computed
with.
"""

import dataclasses
from dataclasses import dataclass

import numpy as np

import irradsim.core as core
from irradsim.batch.case import ATMOSPHERE_KEYS
from irradsim.batch.sun import sun_positions


@dataclass
class Run:
    """One run: its parameter file and the times it computes."""
    index: int               # from 0, in the order of the runs' first times
    day_of_year: int
    atmosphere: tuple        # singles, in the order of ATMOSPHERE_KEYS
    time_indices: np.ndarray  # into the case's times, in time order
    parameter_file: bytes
    # the same run on a horizontal surface, for [output] horizontal
    horizontal_file: bytes | None = None


@dataclass
class Plan:
    """Per time (arrays of the case's length) and the runs."""
    times: np.ndarray             # datetime64[ns], UTC
    day_of_year: np.ndarray       # int32
    zenith: np.ndarray            # float32: the single written (or computed)
    incidence: np.ndarray         # float32: the true incidence on the surface
    incidence_used: np.ndarray    # float32: the incidence written
    daylight: np.ndarray          # bool: zenith below 90 degrees
    sun_behind_surface: np.ndarray  # bool: incidence above 90, run with 90
    atmosphere: dict              # float32 arrays: the singles written
    runs: list
    records: int
    sun_azimuth: np.ndarray | None = None   # float64, degrees from north
    time_chunk: int | None = None  # no run spans two such spans of times


def day_of_year(times):
    """The day of the year (from 1) of each time's UTC date."""
    days = times.astype("datetime64[D]")
    years = times.astype("datetime64[Y]").astype("datetime64[D]")
    return ((days - years).astype(np.int64) + 1).astype(np.int32)


def make_plan(case, times, atmosphere, records, time_chunk=None):
    """The Plan of a case whose times and per-time atmosphere are given;
    time_chunk: the times of a chunk of the dataset, which no run spans
    (None: one chunk)."""
    sun = sun_positions(case.latitude, case.longitude, times,
                        elevation=case.elevation,
                        tilt=case.tilt if case.surface == "tilted" else None,
                        azimuth=case.azimuth)
    zenith = sun["zenith"]
    if case.surface == "tilted":
        incidence = sun["incidence"]
    elif case.surface == "horizontal":
        incidence = zenith
    else:
        incidence = np.zeros_like(zenith)
    daylight = zenith < 90.0
    behind = daylight & (incidence > 90.0)
    used = np.where(behind, 90.0, incidence)

    zenith32 = zenith.astype(np.float32)
    incidence32 = incidence.astype(np.float32)
    used32 = used.astype(np.float32)
    atmosphere32 = {k: reader_singles(atmosphere[k])
                    for k in ATMOSPHERE_KEYS}
    days = day_of_year(times)

    groups = {}
    span = time_chunk or max(len(times), 1)
    for i in np.flatnonzero(daylight).tolist():
        key = (i // span, int(days[i]),) + tuple(float(atmosphere32[k][i])
                                      for k in ATMOSPHERE_KEYS)
        groups.setdefault(key, []).append(i)
    surface = surface_singles(case)
    flat = dataclasses.replace(case, surface="horizontal", tilt=0.0,
                               azimuth=0.0) if case.horizontal else None
    flat_surface = surface_singles(flat) if flat is not None else None
    runs = []
    for index, (key, members) in enumerate(groups.items()):
        members = np.array(members, dtype=np.int64)
        day, atmosphere_key = key[1], key[2:]
        runs.append(Run(index=index, day_of_year=day,
                        atmosphere=atmosphere_key, time_indices=members,
                        parameter_file=parameter_file(
                            case, day, atmosphere_key, records,
                            zenith32[members], used32[members], surface)))
        if flat is not None:
            # a horizontal surface's incidence is the zenith angle
            runs[-1].horizontal_file = parameter_file(
                flat, day, atmosphere_key, records, zenith32[members],
                zenith32[members], flat_surface)
    return Plan(times=times, day_of_year=days, zenith=zenith32,
                incidence=incidence32, incidence_used=used32,
                daylight=daylight, sun_behind_surface=behind,
                atmosphere=atmosphere32, runs=runs, records=records,
                sun_azimuth=sun["azimuth"], time_chunk=time_chunk)


def surface_singles(case):
    """(tilt, reflectance points) of a case as the reader's singles, the
    same for every run."""
    tilt = case.tilt if case.surface == "tilted" else 0.0
    return (reader_singles([tilt])[0],
            reader_singles(np.ravel(case.reflectance)))


def parameter_file(case, day, atmosphere, records, zeniths, incidences,
                   surface=None):
    """The bytes of the parameter file of one run (CR LF lines); `surface`:
    the case's `surface_singles`, when already formed."""
    tilt, reflectance = surface or surface_singles(case)
    return core.parameter_text(
        case.isurf, case.nunits, atmosphere, tilt, day, records, reflectance,
        zeniths, incidences)


def reader_singles(values):
    """The singles (float32 array) the program's reader gives for the
    decimal texts of `values`: each value's shortest text, the one a case
    or times file gives it (up to 15 significant digits), read through the
    reader."""
    values = np.asarray(values, dtype=np.float64)
    unique, inverse = np.unique(values, return_inverse=True)
    read = core.load().read_single
    singles = np.array([read(repr(float(v))) for v in unique.tolist()],
                       dtype=np.float32)
    return singles[inverse].reshape(values.shape)
