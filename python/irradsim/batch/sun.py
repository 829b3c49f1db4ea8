"""Sun positions at a site: zenith angle, azimuth and angle of incidence.

The sun's apparent topocentric position comes from PyEphem (Debian package
python3-ephem), without refraction (the observer's pressure set to 0): the
model applies its own air-mass formula to the geometric zenith angle.  The
angle of incidence on a tilted plane follows from the spherical law of
cosines,

    cos(incidence) = cos(Z) cos(tilt) + sin(Z) sin(tilt) cos(A_sun - A_plane),

with azimuths in degrees clockwise from north and A_plane the direction the
plane faces.
"""

import math

import ephem
import numpy as np

from irradsim.batch.forked import forked_map, processes_for


def sun_positions(latitude, longitude, times, elevation=0.0, tilt=None,
                  azimuth=None, jobs=None):
    """The sun at a site for each of `times`.

    latitude, longitude: degrees (north, east); elevation: metres;
    times: datetime64 values in UTC (or anything numpy turns into them);
    tilt, azimuth: the tilted plane (degrees from horizontal; degrees
    clockwise from north it faces), optional.

    jobs: the processes it may take (default: the machine's cores), for
    many times.

    Returns a dict of float64 arrays in degrees: `zenith`, `azimuth`
    (of the sun, clockwise from north) and, with a plane, `incidence`.
    """
    stamps = np.asarray(times, dtype="datetime64[ns]")
    processes = processes_for(len(stamps), jobs)
    pieces = [(latitude, longitude, elevation, part)
              for part in np.array_split(stamps, processes)]
    found = forked_map(_sun, pieces, processes)
    zenith = np.concatenate([z for z, _ in found])
    sun_azimuth = np.concatenate([a for _, a in found])
    result = {"zenith": zenith, "azimuth": sun_azimuth}
    if tilt is not None:
        result["incidence"] = incidence_angle(zenith, sun_azimuth, tilt,
                                              azimuth)
    return result


def _sun(latitude, longitude, elevation, stamps):
    """(zenith, azimuth) of the sun at a site at each of `stamps`."""
    observer = ephem.Observer()
    observer.lat = math.radians(latitude)
    observer.lon = math.radians(longitude)
    observer.elevation = float(elevation)
    observer.pressure = 0          # no refraction
    sun = ephem.Sun()
    # ephem dates are days since 1899-12-31 12:00 UTC (Dublin Julian date).
    epoch = np.datetime64("1899-12-31T12:00:00", "ns")
    days = (stamps - epoch) / np.timedelta64(86400, "s")
    zenith = np.empty(len(stamps))
    sun_azimuth = np.empty(len(stamps))
    for i, day in enumerate(days.tolist()):
        observer.date = day
        sun.compute(observer)
        zenith[i] = 90.0 - math.degrees(sun.alt)
        sun_azimuth[i] = math.degrees(sun.az)
    return zenith, sun_azimuth


def incidence_angle(zenith, sun_azimuth, tilt, plane_azimuth):
    """Angle (degrees) between the sun and the normal of a plane tilted by
    `tilt` degrees and facing `plane_azimuth` degrees clockwise from north."""
    z = np.radians(zenith)
    t = math.radians(tilt)
    cosine = (np.cos(z) * math.cos(t) + np.sin(z) * math.sin(t)
              * np.cos(np.radians(np.asarray(sun_azimuth) - plane_azimuth)))
    return np.degrees(np.arccos(np.clip(cosine, -1.0, 1.0)))
