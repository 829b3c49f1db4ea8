"""The commands irradsim-batch (`commands.batch`, with `commands.tools`)
and irradsim-report (`commands.report`), thin over the library; `launch`
runs one as its launcher does."""

import importlib
import sys

# Debian's package of each module the commands may need.
DEBIAN_PACKAGES = {
    "numpy": "python3-numpy", "xarray": "python3-xarray",
    "netCDF4": "python3-netcdf4", "ephem": "python3-ephem",
    "tqdm": "python3-tqdm", "matplotlib": "python3-matplotlib",
    "distributed": "python3-distributed", "dask": "python3-distributed",
    "zarr": "python3-zarr",
}


def launch(command, argv=None):
    """Run the command irradsim-`command` (its exit status).  A module it
    needs that this Python lacks is named in one line with the Debian
    package that has it, not shown as a traceback."""
    try:
        module = importlib.import_module("irradsim.commands." + command)
        return module.main(argv)
    except ModuleNotFoundError as e:
        top = (e.name or "").split(".")[0]
        if top not in DEBIAN_PACKAGES:
            raise
        print("irradsim-%s: %s has no module %s: install Debian's %s "
              "(sudo apt-get install %s), or run the command with "
              "/usr/bin/python3" % (command, sys.executable, top,
                                    DEBIAN_PACKAGES[top],
                                    DEBIAN_PACKAGES[top]), file=sys.stderr)
        return 2
