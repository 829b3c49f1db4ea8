#!/usr/bin/env python3
"""Write an illustrative spectral table for irradsim (IRRADSIM_TAPE2.txt).

The bundled example was produced, from the repository root, with:

    python3 tools/make_spectral_table.py --count 300 --min 0.3 --max 4.0 -o examples/IRRADSIM_TAPE2.txt

The table is synthetic. It is meant for trying the program out, for tests
and for benchmarks; it is NOT reference data and must not be used for real
irradiance work.

Each record (line) holds five numbers separated by blanks:

    WL   wavelength, micrometres (strictly ascending)
    ETR  extraterrestrial spectral irradiance, W m^-2 um^-1
    ABW  water-vapour absorption coefficient (per cm of precipitable water)
    ABO  ozone absorption coefficient (per atm-cm)
    ABG  mixed-gas (O2, CO2, CH4) absorption coefficient

and ends with CR LF, the last record included.

Model:

* ETR is a 5800 K blackbody continuum, scaled so that its integral from
  0.3 to 4.0 um is 1367 W m^-2. The scale is fixed (computed on a fine
  reference grid), so ETR at a given wavelength does not depend on the
  chosen grid; the trapezoid integral over the generated grid is reported
  on standard error.
* The absorption coefficients are sums of Gaussian bands with invented
  centres, strengths and widths roughly where the real bands lie. Each
  record holds the mean of the band shapes over the record's own spectral
  interval, so narrow bands are smeared to the grid resolution instead of
  being hit or missed by the sampling. Values below 1E-05 are written as 0.

The grid is geometric (denser at short wavelengths, where the irradiance
is high) from --min to --max inclusive. WL is written with 4 decimals, or
with more when needed to keep every written wavelength distinct (also in
single precision). Output depends only on the options: the same options
always give the same bytes.
"""

import argparse
import math
import struct
import sys

# Physical constants for the continuum.
C2 = 14387.77          # second radiation constant, um K
T_SUN = 5800.0         # blackbody temperature, K
TARGET = 1367.0        # W m^-2 between REF_MIN and REF_MAX
REF_MIN = 0.3
REF_MAX = 4.0
REF_STEPS = 20000      # fine reference grid for the scale factor

CUTOFF = 1e-5          # smaller coefficients are written as 0
WL_DECIMALS = 4        # minimum decimals of WL
WL_DECIMALS_MAX = 9

# Invented band sets: (centre um, peak coefficient, Gaussian sigma um).
OZONE_BANDS = (
    (0.255, 300.0, 0.0193),   # Hartley-Huggins: ~20 at 0.30, ~1 at 0.32
    (0.600, 0.12, 0.055),     # Chappuis
)
WATER_BANDS = (
    (0.72, 1.5, 0.012),
    (0.82, 3.0, 0.015),
    (0.94, 25.0, 0.025),
    (1.13, 40.0, 0.030),
    (1.38, 100.0, 0.045),
    (1.87, 90.0, 0.060),
    (2.70, 100.0, 0.100),
    (3.20, 10.0, 0.080),
)
GAS_BANDS = (
    (0.69, 0.3, 0.004),      # O2 B
    (0.76, 5.0, 0.005),      # O2 A
    (1.27, 0.1, 0.008),      # O2
    (1.60, 0.3, 0.020),      # CO2
    (2.00, 3.0, 0.025),      # CO2
    (2.70, 10.0, 0.040),     # CO2
    (3.30, 1.0, 0.040),      # CH4
)


def planck_shape(wl):
    """Unscaled blackbody spectral shape at wavelength wl (um)."""
    x = C2 / (wl * T_SUN)
    if x > 700.0:
        return 0.0
    return 1.0 / (wl ** 5 * math.expm1(x))


def etr_scale():
    """Factor that makes the continuum integrate to TARGET over REF_MIN..REF_MAX."""
    h = (REF_MAX - REF_MIN) / REF_STEPS
    total = 0.5 * (planck_shape(REF_MIN) + planck_shape(REF_MAX))
    for i in range(1, REF_STEPS):
        total += planck_shape(REF_MIN + i * h)
    return TARGET / (total * h)


def band_mean(bands, lo, hi):
    """Mean of a sum of Gaussian bands over [lo, hi] (point value when lo == hi)."""
    total = 0.0
    for centre, peak, sigma in bands:
        if hi > lo:
            s = sigma * math.sqrt(2.0)
            area = peak * sigma * math.sqrt(math.pi / 2.0) * (
                math.erf((hi - centre) / s) - math.erf((lo - centre) / s))
            total += area / (hi - lo)
        else:
            total += peak * math.exp(-0.5 * ((lo - centre) / sigma) ** 2)
    return total


def grid(count, wmin, wmax):
    """Geometric grid of count wavelengths from wmin to wmax inclusive."""
    if count == 1:
        return [wmin]
    ratio = math.log(wmax / wmin)
    wls = [wmin * math.exp(ratio * i / (count - 1)) for i in range(count)]
    wls[0] = wmin
    wls[-1] = wmax
    return wls


def as_float32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def wl_decimals(wls):
    """Fewest decimals (at least WL_DECIMALS) that keep the written WL strictly ascending."""
    for dec in range(WL_DECIMALS, WL_DECIMALS_MAX + 1):
        texts = ['%.*f' % (dec, w) for w in wls]
        values = [as_float32(float(t)) for t in texts]
        if all(a < b for a, b in zip(values, values[1:])):
            return dec
    raise ValueError('wavelength grid too dense to write distinct values')


def format_coefficient(v):
    """Four significant digits; plain notation in 0.001..9999, E notation otherwise."""
    if v < CUTOFF:
        return '0'
    if 1e-3 <= v < 1e4:
        decimals = max(0, 3 - int(math.floor(math.log10(v))))
        return '%.*f' % (decimals, v)
    return '%.3E' % v


def build_table(count=300, wmin=0.3, wmax=4.0):
    """Return (table bytes, trapezoid integral of the written ETR over the grid)."""
    if count < 1:
        raise ValueError('--count must be at least 1')
    if not wmin > 0.0:
        raise ValueError('--min must be positive')
    if count > 1 and not wmax > wmin:
        raise ValueError('--max must exceed --min')

    wls = grid(count, wmin, wmax)
    dec = wl_decimals(wls)
    scale = etr_scale()

    # Interval of each record: halfway to its neighbours, mirrored at the ends.
    edges = []
    for i in range(count):
        if count == 1:
            edges.append((wls[0], wls[0]))
            continue
        lo = 0.5 * (wls[i - 1] + wls[i]) if i > 0 else wls[0] - 0.5 * (wls[1] - wls[0])
        hi = 0.5 * (wls[i] + wls[i + 1]) if i < count - 1 else wls[-1] + 0.5 * (wls[-1] - wls[-2])
        edges.append((lo, hi))

    lines = []
    written = []
    for wl, (lo, hi) in zip(wls, edges):
        wl_text = '%.*f' % (dec, wl)
        etr_text = '%.2f' % (scale * planck_shape(wl))
        abw = format_coefficient(band_mean(WATER_BANDS, lo, hi))
        abo = format_coefficient(band_mean(OZONE_BANDS, lo, hi))
        abg = format_coefficient(band_mean(GAS_BANDS, lo, hi))
        lines.append('%*s %9s %10s %10s %10s\r\n'
                     % (dec + 2, wl_text, etr_text, abw, abo, abg))
        written.append((float(wl_text), float(etr_text)))

    integral = 0.0
    for (w0, e0), (w1, e1) in zip(written, written[1:]):
        integral += 0.5 * (e0 + e1) * (w1 - w0)
    return ''.join(lines).encode('ascii'), integral


def main(argv=None):
    parser = argparse.ArgumentParser(
        description='Write an illustrative (not reference) spectral table for irradsim.')
    parser.add_argument('--count', type=int, default=300,
                        help='number of records (default 300)')
    parser.add_argument('--min', dest='wmin', type=float, default=0.3,
                        help='first wavelength, um (default 0.3)')
    parser.add_argument('--max', dest='wmax', type=float, default=4.0,
                        help='last wavelength, um (default 4.0)')
    parser.add_argument('-o', dest='output', default=None,
                        help='output file (default standard output)')
    args = parser.parse_args(argv)

    try:
        data, integral = build_table(args.count, args.wmin, args.wmax)
    except ValueError as exc:
        parser.error(str(exc))

    if args.output is None:
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
    else:
        with open(args.output, 'wb') as f:
            f.write(data)
    sys.stderr.write('%d records, %s to %s um, ETR trapezoid integral %.1f W/m^2\n'
                     % (args.count, args.wmin, args.wmin if args.count == 1 else args.wmax,
                        integral))
    return 0


if __name__ == '__main__':
    sys.exit(main())
