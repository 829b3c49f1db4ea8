"""Integrals of spectra over wavelength: totals, bands, response-weighted
integrals and the spectral mismatch factor.

Per time of a batch dataset (or per sun position of a report), on the
table's grid and within its range, by the trapezoid rule:

    total          ∫ E dλ over the whole grid
    band [a, b]    ∫ E dλ over [a, b] ∩ grid; where an edge falls between
                   two grid points, E is interpolated linearly there
    weighted       ∫ E·SR dλ over the grid, SR (the spectral response)
                   interpolated linearly onto the grid, 0 outside its range
    mismatch       M = (∫E·SR / ∫E_ref·SR) · (∫E_ref / ∫E) for the global
                   spectrum, summed over the grid's wavelengths within the
                   reference spectrum's range, E_ref interpolated onto them

Photon fluxes per eV are integrated over photon energy (the bands are
still given in µm; their edges become energies by E = hc/(qλ)).  A night
time has integrals 0 (and no mismatch factor: 0/0); a failed time, or a
result touched by a field of asterisks, is empty.
"""

import math
import os
from dataclasses import dataclass

import numpy as np

from irradsim.files import read_csv_rows
from irradsim.formats.dataset_files import (SPECTRAL_NAMES, not_one_site,
                                            open_dataset)

# hc/q in µm·eV from the program's own constants, so that band edges map
# onto its photon energies.
HC_EV_UM = 6.626176e-34 * 2.9979245e8 / 1.6021891e-19 * 1e6



class IntegrateError(Exception):
    """An input cannot be used; the message names the file and what."""


@dataclass
class Spectra:
    """Spectra on one grid: `keys` label the rows (`label` is "time" or
    "position"), `x` is the integration variable (ascending: wavelength in
    µm, or photon energy in eV when `per_ev`), `wavelength` the µm of each
    x, `variables` name -> array (rows, len(x)), `failed` per row."""
    label: str
    keys: list
    x: np.ndarray
    wavelength: np.ndarray
    variables: dict
    failed: np.ndarray
    per_ev: bool
    times: np.ndarray | None = None     # datetime64, for a dataset's rows


def load_spectra(path):
    """The spectra of a batch dataset (.nc) or of a report (any other
    file); IntegrateError when neither can be read."""
    extension = os.path.splitext(path)[1].lower()
    if extension in (".nc", ".zarr"):
        return _from_dataset(path)
    if extension == ".csv":
        raise IntegrateError("%s: integrate reads a batch's NetCDF dataset "
                             "(.nc) or a report; run the batch with -o "
                             "OUT.nc" % path)
    return _from_report(path)


def _from_dataset(path):
    try:
        ds = open_dataset(path)
    except (OSError, ValueError) as e:
        raise IntegrateError("%s: cannot read the dataset: %s" % (path, e))
    with ds:
        return spectra_of_dataset(ds, path)


def spectra_of_dataset(ds, name="the dataset"):
    """The Spectra of a batch's dataset (an xarray.Dataset), one row per
    time; IntegrateError naming `name` when it is not one."""
    why = not_one_site(ds, name)
    if why:
        raise IntegrateError(why)
    names = [n for n in SPECTRAL_NAMES if n in ds.data_vars]
    units = ds[names[0]].attrs.get("units", "")
    per_ev = units.endswith("eV-1")
    wavelength = ds["wavelength"].values.astype(np.float64)
    x = ds["photon_energy"].values.astype(np.float64) if per_ev \
        else wavelength
    values = {n: ds[n].transpose("time", "wavelength").values
              .astype(np.float64) for n in names}
    failed = np.array([bool(f) for f in ds["failure"].values]) \
        if "failure" in ds else np.zeros(ds.sizes["time"], bool)
    times = ds["time"].values
    keys = [t + "Z" for t in np.datetime_as_string(times, unit="s")]
    spectra = _ordered("time", keys, x, wavelength, values, failed, per_ev)
    spectra.times = times
    return spectra


def _from_report(path):
    from irradsim.formats.report import ReportError
    from irradsim.formats.report_dataset import read_report
    try:
        ds = read_report(path)
    except ReportError as e:
        raise IntegrateError(str(e))
    names = [n for n in SPECTRAL_NAMES if n in ds.data_vars]
    per_ev = "photon_energy" in ds.coords
    if per_ev:
        x = ds["photon_energy"].values.astype(np.float64)
        wavelength = HC_EV_UM / x
    else:
        wavelength = ds["wavelength"].values.astype(np.float64)
        x = wavelength
    values = {n: ds[n].values.astype(np.float64) for n in names}
    keys = [str(int(p)) for p in ds["position"].values]
    return _ordered("position", keys, x, wavelength, values,
                    np.zeros(len(keys), bool), per_ev)


def _ordered(label, keys, x, wavelength, values, failed, per_ev):
    """Spectra with x ascending (photon energies fall as wavelengths
    rise)."""
    order = np.argsort(x, kind="stable")
    if len(x) > 1 and np.any(np.diff(x[order]) <= 0):
        raise IntegrateError("the grid's %s are not all different"
                             % ("photon energies" if per_ev else
                                "wavelengths"))
    return Spectra(label, keys, x[order], wavelength[order],
                   {n: v[:, order] for n, v in values.items()},
                   np.asarray(failed, bool), per_ev)


def trapezoid(x, y):
    """∫ y dx by the trapezoid rule over the last axis of y."""
    if len(x) < 2:
        return np.zeros(y.shape[:-1])
    dx = np.diff(x)
    return np.sum((y[..., 1:] + y[..., :-1]) * dx, axis=-1) / 2


def band_integral(x, y, low, high):
    """∫ y dx over [low, high] ∩ [x[0], x[-1]], y interpolated linearly at
    edges between grid points; 0 when the band misses the grid."""
    low, high = max(low, x[0]), min(high, x[-1])
    if not low < high:
        return np.zeros(y.shape[:-1])
    inside = (x > low) & (x < high)
    xs = np.concatenate([[low], x[inside], [high]])
    ys = np.concatenate([_at(x, y, low)[..., None], y[..., inside],
                         _at(x, y, high)[..., None]], axis=-1)
    return trapezoid(xs, ys)


def _at(x, y, value):
    """y interpolated linearly at `value` (within x's range), per row."""
    j = int(np.searchsorted(x, value))
    if j < len(x) and x[j] == value:
        return y[..., j]
    w = (value - x[j - 1]) / (x[j] - x[j - 1])
    return y[..., j - 1] + (y[..., j] - y[..., j - 1]) * w


def read_curve(path, value_column):
    """(wavelengths µm, values) of a CSV with the columns wavelength_um and
    `value_column`: strictly ascending wavelengths, values 0 or more."""
    rows = read_csv_rows(path, IntegrateError, expected="the columns "
                         "wavelength_um and %s" % value_column)
    head = [h.strip() for h in rows[0]]
    if "wavelength_um" not in head:
        # Not quoted: the file may be anything but such a CSV.
        raise IntegrateError("%s, line 1: no column wavelength_um: expected "
                             "a CSV whose first line names the columns "
                             "wavelength_um and %s" % (path, value_column))
    if value_column not in head:
        raise IntegrateError("%s, line 1: no column %s (the columns are "
                             "%s)" % (path, value_column, ", ".join(head)))
    iw, iv = head.index("wavelength_um"), head.index(value_column)
    waves, values = [], []
    for lineno, row in enumerate(rows[1:], 2):
        if not any(cell.strip() for cell in row):
            continue
        try:
            w, v = float(row[iw]), float(row[iv])
        except (IndexError, ValueError):
            raise IntegrateError("%s, line %d: wavelength_um and %s must be "
                                 "numbers" % (path, lineno, value_column))
        if not (math.isfinite(w) and math.isfinite(v)):
            raise IntegrateError("%s, line %d: not a finite number"
                                 % (path, lineno))
        if v < 0:
            raise IntegrateError("%s, line %d: %s must be 0 or more, found "
                                 "%s" % (path, lineno, value_column, row[iv]))
        if waves and w <= waves[-1]:
            raise IntegrateError("%s, line %d: wavelength_um must ascend "
                                 "strictly (%s after %s)"
                                 % (path, lineno, row[iw], waves[-1]))
        waves.append(w)
        values.append(v)
    if len(waves) < 2:
        raise IntegrateError("%s: needs at least two rows" % path)
    return np.array(waves), np.array(values)


def on_grid(wavelength, curve):
    """A curve (wavelengths, values) interpolated linearly onto the grid's
    wavelengths, 0 outside its range."""
    waves, values = curve
    return np.interp(wavelength, waves, values, left=0.0, right=0.0)


def integrate(spectra, bands=(), response=None, reference=None):
    """(columns, rows, notes): one row per time or position (its cells as
    text, empty where failed or touched by asterisks); `bands` are (low
    text, high text) pairs in µm as written; `response` and `reference`
    are curves from read_curve.  `notes` are warnings."""
    columns, results, notes = integrals(spectra, bands, response, reference)
    rows = []
    for i, key in enumerate(spectra.keys):
        row = [key]
        for values in results:
            v = float(values[i])
            row.append("" if spectra.failed[i] or not math.isfinite(v)
                       else repr(v))
        rows.append(row)
    return columns, rows, notes


def integrals(spectra, bands=(), response=None, reference=None):
    """(columns, results, notes): the label column and one column per
    integral, each result an array with a value per row (NaN where
    touched by asterisks; failed rows are for the caller to mark)."""
    if reference is not None and response is None:
        raise IntegrateError("a mismatch factor needs a spectral response "
                             "(--response) as well as the reference")
    if reference is not None and "global" not in spectra.variables:
        raise IntegrateError("the mismatch factor needs spectra in energy "
                             "units (W m-2 um-1); these are photon fluxes")
    notes = []
    x, names = spectra.x, list(spectra.variables)
    columns, results = [spectra.label], []
    for name in names:
        columns.append(name + "_total")
        results.append(trapezoid(x, spectra.variables[name]))
    lo_wl, hi_wl = spectra.wavelength.min(), spectra.wavelength.max()
    for low_text, high_text in bands:
        low, high = float(low_text), float(high_text)
        # (a report per eV gives its wavelengths only through its printed
        # photon energies, so the range is known to about 1e-5)
        slack = 1e-5 * hi_wl if spectra.per_ev else 0.0
        if low < lo_wl - slack or high > hi_wl + slack:
            notes.append("band %s-%s um reaches beyond the table's range "
                         "%.6g-%.6g um: integrated over the part within it"
                         % (low_text, high_text, lo_wl, hi_wl))
        if spectra.per_ev:
            edges = (HC_EV_UM / high, HC_EV_UM / low if low > 0 else math.inf)
        else:
            edges = (low, high)
        for name in names:
            columns.append("%s_%s_%s" % (name, low_text, high_text))
            results.append(band_integral(x, spectra.variables[name], *edges))
    if response is not None:
        sr = on_grid(spectra.wavelength, response)
        if not np.any(sr > 0):
            notes.append("the spectral response is 0 over the whole grid: "
                         "its range misses the table's")
        for name in names:
            columns.append(name + "_weighted")
            results.append(trapezoid(x, spectra.variables[name] * sr))
    if reference is not None:
        columns.append("mismatch_factor")
        results.append(mismatch_factor(spectra, sr, reference, notes))
    return columns, results, notes


def integrate_dataset(source, bands=(), response=None, reference=None):
    """The integrals of a batch's dataset or a report, as an
    xarray.Dataset with a variable per integral over `time` (or
    `position`): NaN where a time failed or a field of asterisks touches
    it.  source: an xarray.Dataset from `irradsim.run`, or the path of a
    NetCDF dataset or of a report; bands: (low, high) pairs in µm;
    response, reference: the path of a CSV (wavelength_um and response;
    wavelength_um and irradiance) or (wavelengths, values).  The notes
    come as warnings.  IntegrateError when an input cannot be used."""
    import warnings

    import xarray as xr
    if isinstance(source, xr.Dataset):
        spectra = spectra_of_dataset(source)
    else:
        spectra = load_spectra(os.fspath(source))
    texts = [tuple(b if isinstance(b, str) else "%g" % b for b in band)
             for band in bands]
    curves = []
    for curve, column in ((response, "response"), (reference, "irradiance")):
        if curve is None or isinstance(curve, tuple):
            curves.append(None if curve is None else tuple(
                np.asarray(c, dtype=np.float64) for c in curve))
        else:
            curves.append(read_curve(os.fspath(curve), column))
    columns, results, notes = integrals(spectra, texts, *curves)
    for note in notes:
        warnings.warn(note, stacklevel=2)
    label = columns[0]
    if label == "time":
        coordinate = spectra.times
    else:
        coordinate = np.array(spectra.keys, dtype=np.int64)
    data = {}
    for name, values in zip(columns[1:], results):
        values = np.asarray(values, dtype=np.float64).copy()
        values[spectra.failed] = np.nan
        data[name] = ((label,), values)
    return xr.Dataset(data, coords={label: coordinate})


def mismatch_factor(spectra, sr, reference, notes):
    """M per row for the global spectrum, over the grid's wavelengths
    within the reference's range."""
    waves, _ = reference
    within = (spectra.wavelength >= waves[0]) & \
        (spectra.wavelength <= waves[-1])
    if within.sum() < 2:
        notes.append("the reference spectrum covers fewer than two of the "
                     "grid's wavelengths: no mismatch factor")
        return np.full(len(spectra.keys), np.nan)
    if not within.all():
        notes.append("the mismatch factor is formed over %.6g-%.6g um, "
                     "where the grid and the reference both have values"
                     % (spectra.wavelength[within].min(),
                        spectra.wavelength[within].max()))
    x = spectra.x[within]
    e = spectra.variables["global"][:, within]
    e_ref = on_grid(spectra.wavelength[within], reference)
    s = sr[within]
    # Row by row, so that a spectrum equal to the reference gives sums
    # equal to the last bit, and M exactly 1.
    reference_weighted = trapezoid(x, e_ref * s)
    reference_total = trapezoid(x, e_ref)
    result = np.empty(len(e))
    with np.errstate(divide="ignore", invalid="ignore"):
        for i, row in enumerate(e):
            result[i] = (trapezoid(x, row * s) / reference_weighted) * \
                (reference_total / trapezoid(x, row))
    return result
