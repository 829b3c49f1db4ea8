"""The inputs of a run: what each is, where a case file gives it, and the
range it is accepted in.

Every item the program reads from its parameter file (TAU5, ALPHA, ...) and
every key of a case file that the batch turns into one has one entry here.
The case file's loader refuses a value beyond an entry's accepted range,
naming its key with the program's item beside it; the checks of a parameter
file report such a value as an error and one beyond the usual range (where
an entry has one) as a warning, naming the file, the line and the item; the
checks of a batch's runs name the case key.

The bounds, and why (the program itself computes with whatever it reads):

- TAU5, the aerosol optical depth at 0.5 um: never below 0.  Above 5 only
  in dense smoke or dust, where a clear-sky model is stretched: a warning.
  Above 10 the beam is below 5e-5 of its top-of-atmosphere value even with
  the sun overhead, and such a value is rather a slip (12 for 0.12): an
  error.
- ALPHA, its wavelength exponent: particles much smaller than the
  wavelength give at most 4 (the molecules' own exponent), the coarsest
  dust slightly below 0; beyond -1..4 no aerosol: an error.
- O3, ozone in atm-cm: the columns measured lie within 0.1..0.7; above 1
  it is in Dobson units (300 DU are 0.3 atm-cm): an error.
- W, precipitable water in cm: the wettest tropical atmospheres hold about
  7; above 10 it is likely in mm: a warning; above 20 an error.
- SPR, surface pressure in mbar: 1013 at sea level, about 1070 at the Dead
  Sea shore, 100 some 16 km up; beyond 100..1100 it is in Pa or kPa.
- TILT, the surface's tilt from horizontal in degrees: 0..180 (180 faces
  the ground).
- NDAY, the day of the year: 1..366.
- RFVAL, a ground reflectance: a fraction, 0..1.
- ISURF and NUNITS: codes 1, 2, 3.
- Case keys that no item takes as they are: latitude -90..90, longitude
  -180..180, elevation -500..9000 m (the Dead Sea shore lies at -430,
  the highest summit at 8849), azimuth 0..360.

The numbers of sun positions and records (NUMSPT, NSPEC), the reflectance
points' wavelengths and the sun positions (Z, AI) have no range of their
own here: the checks judge them against the table, each other and the
air-mass formula.
"""

from dataclasses import dataclass

from irradsim.formats import units


@dataclass(frozen=True)
class Input:
    """One input.  `item`: the program's name (None for a case key that no
    item takes as it is); `case_key`: where a case file gives it, such as
    "[atmosphere] tau5"; `what`: what it is, in its units; `low`, `high`:
    the accepted range (beyond it, an error); `usual_high`: beyond it,
    within the accepted range, a warning; `codes`: for a code, the case's
    word for each; `column`: the times file may give it row by row."""
    item: str | None
    case_key: str
    what: str
    low: float | None = None
    high: float | None = None
    usual_high: float | None = None
    codes: dict | None = None
    column: str | None = None

    def in_case(self):
        """Where the value of a batch's run comes from, for its findings:
        the case key (or the times file's column), the item beside it."""
        where = self.case_key
        if self.column:
            where += " or the times file's column %s" % self.column
        return where

    def refusal(self, value):
        """Why a case file's `value` is refused (beyond the accepted range),
        or None: 'above 10, the largest accepted for ...; give ...'."""
        if self.low is None or self.low <= value <= self.high:
            return None
        if value != value:
            return "not a number; give %s from %s to %s" % (
                self.what, show(self.low), show(self.high))
        side, bound, most = ("below", self.low, "smallest") \
            if value < self.low else ("above", self.high, "largest")
        return "%s %s, the %s accepted for %s; give a value from %s to %s" % (
            side, show(bound), most, self.what, show(self.low),
            show(self.high))


def show(value):
    """A bound or a value as the findings write it."""
    if isinstance(value, int):
        return str(value)
    return "%.7g" % value


INPUTS = [
    Input("ISURF", "[surface] kind", "the surface code (1 facing the sun, 2 "
          "tilted, 3 horizontal)",
          codes={"sun-facing": 1, "tilted": 2, "horizontal": 3}),
    Input("NUNITS", "[spectrum] units", "the units code (1 energy, 2 photons "
          "per um, 3 photons per eV)",
          codes={u.case_name: u.code for u in units.ALL}),
    Input("NUMSPT", "[times]", "the number of sun positions (a run's "
          "daylight times)"),
    Input("TAU5", "[atmosphere] tau5", "the aerosol optical depth at 0.5 um",
          0.0, 10.0, usual_high=5.0, column="tau5"),
    Input("ALPHA", "[atmosphere] alpha", "the aerosol wavelength exponent",
          -1.0, 4.0, column="alpha"),
    Input("O3", "[atmosphere] ozone", "the ozone amount in atm-cm (300 "
          "Dobson units are 0.3)", 0.0, 1.0, column="ozone"),
    Input("W", "[atmosphere] water", "the precipitable water in cm (not mm)",
          0.0, 20.0, usual_high=10.0, column="water"),
    Input("TILT", "[surface] tilt", "the surface tilt in degrees", 0.0,
          180.0),
    Input("SPR", "[atmosphere] pressure", "the surface pressure in mbar "
          "(1013 at sea level; not Pa or kPa)", 100.0, 1100.0,
          column="pressure"),
    Input("NDAY", "[times]", "the day of the year (of a time's UTC date)",
          1, 366),
    Input("NSPEC", "[spectrum] records", "the number of table records used"),
    Input("RFWAV", "[reflectance] points", "a reflectance point's "
          "wavelength in um"),
    Input("RFVAL", "[reflectance] points", "a ground reflectance", 0.0, 1.0),
    Input("Z", "[site] and [times]", "the sun's zenith angle in degrees"),
    Input("AI", "[site], [surface] and [times]", "the sun's angle of "
          "incidence on the surface in degrees"),
    Input(None, "[site] latitude", "the latitude in degrees (north "
          "positive)", -90.0, 90.0),
    Input(None, "[site] longitude", "the longitude in degrees (east "
          "positive)", -180.0, 180.0),
    Input(None, "[site] elevation", "the elevation in metres", -500.0,
          9000.0),
    Input(None, "[surface] azimuth", "the azimuth the surface faces in "
          "degrees clockwise from north", 0.0, 360.0),
]

BY_ITEM = {entry.item: entry for entry in INPUTS if entry.item}
BY_COLUMN = {entry.column: entry for entry in INPUTS if entry.column}
# The entries a case key's value is checked against (of the two entries
# of [reflectance] points, the reflectance's: the wavelengths have no range).
BY_CASE_KEY = {entry.case_key: entry for entry in INPUTS
               if entry.low is not None or entry.codes is not None}


def for_item(item):
    """The entry of a program item; the numbered reflectance items
    (RFWAV1 ... RFVAL6) share the entry of their kind."""
    return BY_ITEM.get(item) or BY_ITEM[item.rstrip("0123456789")]
