"""irradsim: clear-sky spectral irradiance, from a site and times to spectra.

The program's model runs in this process (`irradsim.core`, the compiled
core built from the program's own code); this package takes a case to it
and its values to a dataset:

- `run(case)`: a case (site, surface, atmosphere, reflectance, spectral
  table, times) computed as a batch of runs of the core, returned as an
  `xarray.Dataset` with dimensions `time` and `wavelength`;
- `run_to(case, "out.nc")`: the same into a NetCDF file or a Zarr store,
  written chunk by chunk as it is computed (for cases larger than memory);
- `sun_positions(...)`: the zenith angle and angle of incidence of the sun
  at a site for a list of times;
- `read_report(path)`: a report of the program as an `xarray.Dataset`;
- `integrate(dataset, bands=..., response=...)`: its integrals over
  wavelength (totals, bands, response-weighted, the mismatch factor).

The commands `irradsim-batch` and `irradsim-report` are thin layers over
these.
"""

import os as _os

from irradsim.version import __version__

# The compiled core (irradsim._core) sits in this directory when installed.
# A build tree keeps it in python/irradsim/ of the build directory: named
# by IRRADSIM_CORE_DIR (the build's commands and tests set it), or found in
# build/ beside this source tree.
_core_dir = _os.environ.get("IRRADSIM_CORE_DIR") or _os.path.join(
    _os.path.dirname(_os.path.dirname(_os.path.dirname(
        _os.path.abspath(__file__)))), "build", "python", "irradsim")
if _os.path.isdir(_core_dir):
    __path__.append(_os.path.abspath(_core_dir))


def run(case, jobs=None, **options):
    """Compute a case; see `irradsim.batch.run`."""
    from irradsim.batch.chunked import run as run_batch
    return run_batch(case, jobs=jobs, **options)


def run_to(case, output, jobs=None, **options):
    """Compute a case into a dataset file; see
    `irradsim.batch.chunked.run_to`."""
    from irradsim.batch.chunked import run_to as run_batch_to
    return run_batch_to(case, output, jobs=jobs, **options)


def read_report(path):
    """A report as a dataset; see
    `irradsim.formats.report_dataset.read_report`."""
    from irradsim.formats.report_dataset import read_report as read
    return read(path)


def sun_positions(latitude, longitude, times, **options):
    """Sun positions at a site; see `irradsim.batch.sun.sun_positions`."""
    from irradsim.batch.sun import sun_positions as positions
    return positions(latitude, longitude, times, **options)


def integrate(source, bands=(), response=None, reference=None):
    """Integrals over wavelength of a dataset or a report; see
    `irradsim.analysis.integrate.integrate_dataset`."""
    from irradsim.analysis.integrate import integrate_dataset
    return integrate_dataset(source, bands, response, reference)


__all__ = ["__version__", "run", "run_to", "read_report", "sun_positions",
           "integrate"]
