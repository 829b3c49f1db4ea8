"""The three kinds of spectral line the program writes, by its units code
(NUNITS): the name a case gives them (`[spectrum] units`), the report's
shape of line, the coordinate of the spectra, and the spectral variables
with their report column, long name and units."""

from dataclasses import dataclass


@dataclass(frozen=True)
class Units:
    code: int                 # NUNITS
    case_name: str            # the case's [spectrum] units
    shape: str                # the report's shape of spectral line
    axis: str                 # the spectra's coordinate: its name, units
    axis_units: str
    variables: tuple          # (name, report column, long name)
    units: str                # of the spectral variables

    @property
    def csv_axis(self):
        """The CSV files' name of the spectra's coordinate, with its unit."""
        return "%s_%s" % (self.axis, self.axis_units)

    @property
    def csv_columns(self):
        """The CSV files' names of a spectral line's values: the
        coordinate, then the spectral variables (their units in the
        README), the same in the batch's CSV and the report's."""
        return [self.csv_axis] + [name for name, _, _ in self.variables]


_PHOTON_VARIABLES = (
    ("global_photon_flux", 1, "global spectral photon flux on the surface"),
    ("direct_normal_photon_flux", 2, "direct-normal spectral photon flux"))

ALL = (
    Units(1, "energy", "energy", "wavelength", "um", (
        ("global", 1, "global spectral irradiance on the surface"),
        ("direct_normal", 2, "direct-normal spectral irradiance"),
        ("diffuse", 3, "diffuse spectral irradiance on the surface")),
        "W m-2 um-1"),
    Units(2, "photons-um", "photon_um", "wavelength", "um",
          _PHOTON_VARIABLES, "cm-2 s-1 um-1"),
    Units(3, "photons-ev", "photon_ev", "photon_energy", "eV",
          _PHOTON_VARIABLES, "cm-2 s-1 eV-1"),
)

BY_CASE_NAME = {u.case_name: u for u in ALL}
BY_SHAPE = {u.shape: u for u in ALL}
