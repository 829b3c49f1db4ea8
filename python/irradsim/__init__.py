"""irradsim: clear-sky spectral irradiance, from a site and times to spectra.

The program `irradsim` computes the spectra; this package sits in front of
it and behind it:

- `run(case)`: a case (site, surface, atmosphere, reflectance, spectral
  table, times) computed as a batch of program runs, returned as an
  `xarray.Dataset` with dimensions `time` and `wavelength`;
- `sun_positions(...)`: the zenith angle and angle of incidence of the sun
  at a site for a list of times;
- `read_report(path)`: a report of the program as an `xarray.Dataset`.

The commands `irradsim-batch` and `irradsim-report` are thin layers over
these.
"""

from .version import __version__


def run(case, jobs=None, **options):
    """Compute a case; see `irradsim.batch.run`."""
    from .batch import run as run_batch
    return run_batch(case, jobs=jobs, **options)


def read_report(path):
    """A report as a dataset; see `irradsim.report_dataset.read_report`."""
    from .report_dataset import read_report as read
    return read(path)


def sun_positions(latitude, longitude, times, **options):
    """Sun positions at a site; see `irradsim.sun.sun_positions`."""
    from .sun import sun_positions as positions
    return positions(latitude, longitude, times, **options)


__all__ = ["__version__", "run", "read_report", "sun_positions"]
