"""A report of the program as an xarray.Dataset.

Dimensions `position` (the sun positions, from 1) and `wavelength` (the
spectral lines, in the order of the table), as a batch's dataset has
`time` and `wavelength`, its variables named as the batch's; the first
column of the lines is the coordinate `wavelength` (µm) or, for photon
fluxes per eV, `photon_energy` (eV) along it.  Values are the printed
values; a field of asterisks is NaN.
"""

import numpy as np
import xarray as xr

from irradsim.files import read_bytes
from irradsim.formats.report import LayoutError, ReportError
from irradsim.formats.report_arrays import position_names, read_report_arrays
from irradsim.formats.units import BY_SHAPE



def read_report(path):
    """The report at `path` as a dataset; ReportError when it cannot be read
    or does not follow the report's layout (the message names the line)."""
    data = read_bytes(path, ReportError, "the report")
    try:
        arrays = read_report_arrays(data)
    except LayoutError as e:
        raise ReportError("%s, %s" % (path, e))
    return report_to_dataset(arrays)


def report_to_dataset(arrays):
    """The dataset of a ReportArrays."""
    units = BY_SHAPE[arrays.shape]
    positions = np.arange(1, len(arrays.positions) + 1)
    values = arrays.values
    first = values[0, :, 0] if len(values) else np.zeros(values.shape[1])
    data = {name: (("position", "wavelength"), values[:, :, column],
                   {"units": units.units})
            for name, column, _ in units.variables}
    for k, name in enumerate(position_names()):
        data[name] = (("position",), arrays.positions[:, k])
    coords = {"position": positions,
              units.axis: (("wavelength",), first,
                           {"units": units.axis_units})}
    attrs = {k: v for k, v in arrays.fields.items() if v == v}
    attrs["surface"] = arrays.surface or ""
    return xr.Dataset(data, coords=coords, attrs=attrs)
