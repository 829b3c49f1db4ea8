"""What the Python tools' tests share: a case file and running a command."""

import subprocess


def run_command(command, *args, cwd=None, env=None):
    """Run one of the commands as a script (its own #! line); a
    CompletedProcess with text output."""
    return subprocess.run([command] + list(args), cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=300)


# A small case: a tilted plane in the Colorado foothills, a table named
# table.txt beside the case file, five times on the June solstice.
CASE = """\
[site]
latitude = 39.74
longitude = -105.18
elevation = 1829
[surface]
kind = "tilted"
tilt = 40
azimuth = 180
[atmosphere]
tau5 = 0.12
alpha = 1.14
ozone = 0.31
water = 1.4
[reflectance]
points = [[0.3, 0.08], [0.7, 0.10], [0.8, 0.30], [1.3, 0.30], [2.5, 0.10], [4.0, 0.05]]
[spectrum]
table = "table.txt"
[times]
start = "2026-06-21T10:00:00Z"
end = "2026-06-21T22:00:00Z"
step = "3h"
"""
