#!/usr/bin/env python3
"""Write a parameter file for irradsim (IRRADSIM_TAPE1.txt).

The bundled example was produced, from the repository root, with:

    python3 tools/make_parameter_file.py --isurf 2 --nunits 1 --tau5 0.15 --alpha 1.14 --ozone 0.34 --water 1.42 --tilt 37 --pressure 1013 --day 172 --nspec 300 --reflectance 0.3,0.08,0.7,0.10,0.8,0.30,1.3,0.30,2.5,0.10,4.0,0.05 --zenith 20,40,60,75 --azimuth 38,79,97,108 -o examples/IRRADSIM_TAPE1.txt

(a south-facing surface tilted 37 degrees at about 40 degrees north on
21 June, sun positions from late morning back to early morning).

Layout, values separated by blanks, every line ending with CR LF:

    line 1      ISURF NUNITS NUMSPT
    line 2      TAU5 ALPHA O3 W TILT SPR NDAY NSPEC
    line 3      six (wavelength, reflectance) pairs, ascending in wavelength
    lines 4...  one "Z AI" line per sun position (degrees)

Sun positions: --zenith gives the zenith angles explicitly; otherwise
--positions P spreads P zenith angles evenly over 0 to 85 degrees. The
angle of incidence on the tilted surface follows from the zenith angle,
the tilt and the sun azimuth relative to the direction the surface faces:

    cos AI = cos Z cos TILT + sin Z sin TILT cos(azimuth)

The azimuths come from --azimuth or, when it is absent, from a fixed
low-discrepancy sequence over 0 to 90 degrees, so the output depends only
on the options. The generated azimuths keep the sun in front of the
surface (AI below 90 degrees for tilts up to 90), since the program does
not clip a negative cosine of the incidence angle. For ISURF 1 (surface facing the sun) AI is written as 0
and for ISURF 3 (horizontal) as Z; the program replaces it in both cases.
"""

import argparse
import math
import sys

DEFAULT_REFLECTANCE = (0.3, 0.08, 0.7, 0.10, 0.8, 0.30,
                       1.3, 0.30, 2.5, 0.10, 4.0, 0.05)
ZENITH_MAX = 85.0
GOLDEN = (math.sqrt(5.0) - 1.0) / 2.0


def real_text(x):
    """Compact text of a real: no exponent, no trailing zeros."""
    text = '%.6f' % x
    text = text.rstrip('0').rstrip('.')
    if text in ('', '-', '-0'):
        text = '0'
    return text


def zenith_angles(positions):
    if positions <= 0:
        return []
    if positions == 1:
        return [0.0]
    return [ZENITH_MAX * i / (positions - 1) for i in range(positions)]


def default_azimuths(count):
    return [90.0 * ((i * GOLDEN) % 1.0) for i in range(count)]


def incidence_angle(zenith, tilt, azimuth):
    z, t, a = (math.radians(v) for v in (zenith, tilt, azimuth))
    c = math.cos(z) * math.cos(t) + math.sin(z) * math.sin(t) * math.cos(a)
    return math.degrees(math.acos(max(-1.0, min(1.0, c))))


def build_parameters(isurf=2, nunits=1, positions=4, tau5=0.15, alpha=1.14,
                     ozone=0.34, water=1.42, tilt=37.0, pressure=1013.0,
                     day=172, nspec=300, reflectance=DEFAULT_REFLECTANCE,
                     zenith=None, azimuth=None):
    """Return the parameter file as bytes."""
    reflectance = tuple(reflectance)
    if len(reflectance) != 12:
        raise ValueError('--reflectance needs twelve values (six wavelength, reflectance pairs)')
    wavelengths = reflectance[0::2]
    if not all(a < b for a, b in zip(wavelengths, wavelengths[1:])):
        raise ValueError('reflectance wavelengths must ascend')

    zeniths = list(zenith) if zenith is not None else zenith_angles(positions)
    # Round to the written precision first so AI matches the written Z.
    zeniths = [round(z, 2) for z in zeniths]
    if azimuth is not None:
        azimuths = list(azimuth)
        if len(azimuths) != len(zeniths):
            raise ValueError('--azimuth needs one value per sun position')
    else:
        azimuths = default_azimuths(len(zeniths))

    lines = [
        '%d %d %d' % (isurf, nunits, len(zeniths)),
        ' '.join([real_text(v) for v in (tau5, alpha, ozone, water, tilt, pressure)]
                 + ['%d' % day, '%d' % nspec]),
        ' '.join('%.2f' % v for v in reflectance),
    ]
    for z, a in zip(zeniths, azimuths):
        if isurf == 1:
            ai = 0.0
        elif isurf == 3:
            ai = z
        else:
            ai = incidence_angle(z, tilt, a)
        lines.append('%s %s' % (real_text(z), real_text(round(ai, 2))))
    return ''.join(line + '\r\n' for line in lines).encode('ascii')


def float_list(text):
    try:
        return [float(v) for v in text.replace(',', ' ').split()]
    except ValueError:
        raise argparse.ArgumentTypeError('expected numbers separated by commas')


def main(argv=None):
    parser = argparse.ArgumentParser(description='Write a parameter file for irradsim.')
    parser.add_argument('--isurf', type=int, default=2,
                        help='1 facing the sun, 2 tilted, 3 horizontal (default 2)')
    parser.add_argument('--nunits', type=int, default=1,
                        help='1 energy, 2 photons per um, 3 photons per eV (default 1)')
    parser.add_argument('--positions', type=int, default=4,
                        help='number of sun positions, zenith 0..85 deg (default 4; ignored with --zenith)')
    parser.add_argument('--zenith', type=float_list, default=None,
                        help='explicit zenith angles, degrees, comma separated')
    parser.add_argument('--azimuth', type=float_list, default=None,
                        help='sun azimuths relative to the surface, degrees, one per position')
    parser.add_argument('--tau5', type=float, default=0.15, help='aerosol optical depth at 0.5 um (default 0.15)')
    parser.add_argument('--alpha', type=float, default=1.14, help='Angstrom exponent (default 1.14)')
    parser.add_argument('--ozone', type=float, default=0.34, help='ozone, atm-cm (default 0.34)')
    parser.add_argument('--water', type=float, default=1.42, help='precipitable water, cm (default 1.42)')
    parser.add_argument('--tilt', type=float, default=37.0, help='surface tilt, degrees (default 37)')
    parser.add_argument('--pressure', type=float, default=1013.0, help='surface pressure, mbar (default 1013)')
    parser.add_argument('--day', type=int, default=172, help='day of year (default 172)')
    parser.add_argument('--nspec', type=int, default=300, help='spectral records to use (default 300)')
    parser.add_argument('--reflectance', type=float_list, default=list(DEFAULT_REFLECTANCE),
                        help='six wavelength,reflectance pairs, comma separated')
    parser.add_argument('-o', dest='output', default=None,
                        help='output file (default standard output)')
    args = parser.parse_args(argv)

    try:
        data = build_parameters(args.isurf, args.nunits, args.positions, args.tau5,
                                args.alpha, args.ozone, args.water, args.tilt,
                                args.pressure, args.day, args.nspec, args.reflectance,
                                args.zenith, args.azimuth)
    except ValueError as exc:
        parser.error(str(exc))

    if args.output is None:
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
    else:
        with open(args.output, 'wb') as f:
            f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
