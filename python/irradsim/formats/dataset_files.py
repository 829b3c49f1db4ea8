"""A batch's dataset read back from its file: NetCDF (.nc) or a Zarr
store (.zarr), and whether it is one the tools can draw or integrate."""

# The spectral variables a batch's dataset may hold.
SPECTRAL_NAMES = ("global", "direct_normal", "diffuse", "global_photon_flux",
                  "direct_normal_photon_flux")


def open_dataset(path):
    """The xarray.Dataset of the file or store at `path` (lazily read);
    OSError or ValueError when it cannot be opened."""
    import xarray as xr
    if path.lower().endswith(".zarr"):
        return xr.open_zarr(path)
    return xr.open_dataset(path)


def not_one_site(ds, name):
    """Why the tools cannot take `ds` (the dataset of `name`) as one site's
    batch dataset, or None when they can."""
    if "site" in ds.dims:
        return ("%s: a dataset of %d sites: take one site at a time (from "
                "Python: ds.sel(site=NAME))" % (name, ds.sizes["site"]))
    if not any(n in ds.data_vars for n in SPECTRAL_NAMES) or \
            "time" not in ds.dims or "wavelength" not in ds.coords:
        return ("%s: not a dataset of irradsim-batch (no spectra over time "
                "and wavelength)" % name)
    return None
