"""A dataset file written chunk by chunk as its runs end.

The frame (every coordinate and every variable the plan knows: the times,
the angles, the atmosphere) is written first, into a temporary file or
store beside the output; the spectral variables are made there at their
full shape, chunked as the batch's Layout says, and each chunk's values
are written as soon as its runs have ended, then dropped.  The values only
the runs give per time (the air mass, the failure texts) and the photon
energies are small: they are written last.  The temporary name is renamed
to the output's once all of it is written; on any failure it is removed,
and an output already there is left as it was.

    out = open_output(path, frame, encoding, spectral, per_time, layout,
                      records, compress)
    out.write(sites, times, blocks) ...   # dataset.Block per site
    out.close()                           # or out.abort()
"""

import os
import shutil
import tempfile
import uuid

import numpy as np

from irradsim.files import OutputError


def coordinates_of(frame, dims):
    """The non-dimension coordinates of `frame` along (some of) `dims`,
    sorted: what a variable of those dimensions names in its attribute
    `coordinates`, as the dataset writer names them in a fixed order."""
    return " ".join(sorted(
        name for name in frame.coords
        if name not in frame.dims and set(frame[name].dims) <= set(dims)))


class _Output:
    """What a NetCDF file and a Zarr store written by chunks share."""

    # the mark of a store its writers may share (Zarr), or None
    mark = None
    # threads that may write chunks at once (0: the caller's own)
    writers = 1
    # whether the file's bytes depend on the order of the chunks' writes
    ordered = False

    def __init__(self, path, frame, spectral, per_time, layout, records):
        self.path = path
        self.spectral = spectral        # [(name, attrs)]
        self.per_time = per_time        # attrs of air_mass and failure
        self.layout = layout
        self.records = records
        self.sites = layout.sites
        self.dims = (("site",) if self.sites else ()) + ("time",
                                                         "wavelength")
        shape = (layout.times,)
        if self.sites:
            shape = (self.sites,) + shape
        self.air_mass = np.full(shape, np.nan)
        self.failure = np.full(shape, "", dtype=object)
        self.photon_energy = None
        self.frame_coordinates = coordinates_of(frame, self.dims)
        self.time_coordinates = coordinates_of(frame, self.dims[:-1])
        self.attrs = dict(frame.attrs)
        self.temp = None

    def record(self, sites, times, blocks):
        """Keep the per-time values of a chunk's blocks (one per site of
        the span `sites`, or one when the dataset has no sites)."""
        t0, t1 = times
        for k, block in zip(range(*sites), blocks):
            where = (k, slice(t0, t1)) if self.sites else slice(t0, t1)
            self.air_mass[where] = block.air_mass
            self.failure[where] = block.failure
            if self.photon_energy is None and \
                    block.photon_energy is not None:
                self.photon_energy = block.photon_energy

    def write(self, sites, times, blocks):
        """Write a chunk: its spectral values, and keep the rest."""
        self.record(sites, times, blocks)
        self.write_spectra(sites, times, blocks)

    def write_spectra(self, sites, times, blocks):
        """Write a chunk's spectral values (on a thread of its own, one at
        a time for a NetCDF file: see `writers`)."""
        where = chunk_region(bool(self.sites), sites, times)
        for name, _ in self.spectral:
            self._put(name, where, chunk_values(bool(self.sites), blocks,
                                                name))

    def close(self):
        try:
            self._finish()
            self._rename()
        except BaseException as e:
            self.abort()
            raise _output_error(self.path, e)

    def abort(self):
        """Remove what was written (the output is left as it was)."""
        self._release()
        if self.temp is not None:
            if os.path.isdir(self.temp):
                shutil.rmtree(self.temp, ignore_errors=True)
            else:
                try:
                    os.unlink(self.temp)
                except OSError:
                    pass
            self.temp = None


def chunk_region(has_sites, sites, times):
    """The slices of a chunk of the spans `sites` and `times` in a
    spectral variable."""
    if has_sites:
        return (slice(*sites), slice(*times))
    return (slice(*times),)


def chunk_values(has_sites, blocks, name):
    """The values of the spectral variable `name` in a chunk, from its
    blocks (one a site)."""
    if has_sites:
        return np.stack([block.spectra[name] for block in blocks])
    return blocks[0].spectra[name]


def _output_error(path, e):
    if isinstance(e, OutputError):
        return e
    if isinstance(e, OSError):
        return OutputError("%s: cannot write: %s" % (path, e.strerror or e))
    if isinstance(e, (ValueError, TypeError, RuntimeError, KeyError)):
        return OutputError("%s: cannot write: %s" % (path, e))
    return e


class NetCDFOutput(_Output):
    """A NetCDF4 file written by chunks (netCDF4's own calls on the frame
    the dataset writer made).  The library places each chunk where the
    file ends when it is written: in the same order, the same bytes."""

    ordered = True

    def __init__(self, path, frame, frame_encoding, spectral, per_time,
                 layout, records, compress=False):
        super().__init__(path, frame, spectral, per_time, layout, records)
        import netCDF4
        self.file = None
        directory = os.path.dirname(os.path.abspath(path))
        try:
            fd, self.temp = tempfile.mkstemp(
                prefix="." + os.path.basename(path) + ".", suffix=".part",
                dir=directory)
            os.close(fd)
        except OSError as e:
            raise _output_error(path, e) from None
        try:
            frame.to_netcdf(self.temp, engine="netcdf4", format="NETCDF4",
                            encoding=frame_encoding)
            self.file = netCDF4.Dataset(self.temp, "a")
            packed = dict(zlib=True, complevel=4, shuffle=True) \
                if compress else {}
            chunks = layout.shape(records)
            for name, attrs in spectral:
                v = self.file.createVariable(name, "f8", self.dims,
                                             fill_value=np.nan,
                                             chunksizes=chunks, **packed)
                if not compress:
                    # whole chunks are written at once: straight to the
                    # file, not copied into the library's chunk cache first
                    v.set_var_chunk_cache(size=0, nelems=0)
                v.setncatts(self._attrs(attrs, self.frame_coordinates))
        except BaseException as e:
            self.abort()
            raise _library_error(path, e)

    @staticmethod
    def _attrs(attrs, coordinates):
        attrs = dict(attrs)
        if coordinates:
            attrs["coordinates"] = coordinates
        return attrs

    def _put(self, name, where, values):
        try:
            self.file.variables[name][where] = values
        except BaseException as e:
            raise _library_error(self.path, e)

    def _finish(self):
        try:
            per_time = self.dims[:-1]
            v = self.file.createVariable("air_mass", "f8", per_time,
                                         fill_value=np.nan)
            v.setncatts(self._attrs(self.per_time["air_mass"],
                                    self.time_coordinates))
            v[...] = self.air_mass
            v = self.file.createVariable("failure", str, per_time)
            v.setncatts(self._attrs(self.per_time["failure"],
                                    self.time_coordinates))
            self._put_failures(v)
            if self.photon_energy is not None and \
                    "photon_energy" in self.file.variables:
                self.file.variables["photon_energy"][:] = self.photon_energy
            self.file.close()
            self.file = None
        except BaseException as e:
            raise _library_error(self.path, e)

    # Failure texts written one by one up to this many; more, all at once.
    FAILURES_ONE_BY_ONE = 64

    def _put_failures(self, v):
        """The failure texts: only those of failed times, a string
        variable's unwritten values reading as its fill, the empty text
        (writing every time's empty text took a tenth of a second for a
        year of hours)."""
        failed = np.argwhere(self.failure != "")
        if len(failed) > self.FAILURES_ONE_BY_ONE:
            v[...] = self.failure.astype(str).astype(object)
            return
        for where in failed:
            v[tuple(where)] = str(self.failure[tuple(where)])

    def _rename(self):
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(self.temp, 0o666 & ~umask)
        os.replace(self.temp, self.path)
        self.temp = None

    def _release(self):
        if self.file is not None:
            try:
                self.file.close()
            except Exception:
                pass
            self.file = None


def _library_error(path, e):
    """The NetCDF library's failures (a full disk among them) as an
    OutputError the command ends at once for: the library may not survive
    a failed file to the process's end."""
    if isinstance(e, (RuntimeError, OSError)) and \
            not isinstance(e, OutputError):
        error = OutputError("%s: cannot write: %s" % (
            path, getattr(e, "strerror", None) or
            "the NetCDF library: %s" % e))
        error.library_failed = True
        return error
    return e


class ZarrOutput(_Output):
    """A Zarr store written by chunks, under a temporary name beside the
    output; a store already at the output is replaced only once the new
    one is whole.  Each chunk is a file of its own, so that writers of
    different chunks (the workers of a cluster) never meet."""

    writers = 4

    def __init__(self, path, frame, frame_encoding, spectral, per_time,
                 layout, records):
        super().__init__(path, frame, spectral, per_time, layout, records)
        import zarr
        directory = os.path.dirname(os.path.abspath(path))
        if os.path.lexists(path) and (os.path.islink(path) or
                                      not is_store(path)):
            raise OutputError("%s: cannot write: it exists and is not a "
                              "Zarr store; name another output" % path)
        try:
            self.temp = tempfile.mkdtemp(
                prefix="." + os.path.basename(path) + ".", suffix=".part",
                dir=directory)
            frame.to_zarr(self.temp, mode="w", encoding=frame_encoding,
                          consolidated=False)
            group = zarr.open_group(self.temp, mode="r+")
            shape = ((self.sites,) if self.sites else ()) + (
                layout.times, records)
            for name, attrs in spectral:
                array = group.create_dataset(
                    name, shape=shape, chunks=layout.shape(records),
                    dtype="f8", fill_value=np.nan)
                array.attrs.update(self._attrs(attrs))
            self.mark = uuid.uuid4().hex
            with open(os.path.join(self.temp, STORE_MARK), "w") as f:
                f.write(self.mark)
        except BaseException as e:
            self.abort()
            raise _output_error(path, e)

    def _attrs(self, attrs):
        attrs = dict(attrs, _ARRAY_DIMENSIONS=list(self.dims))
        if self.frame_coordinates:
            attrs["coordinates"] = self.frame_coordinates
        return attrs

    def _put(self, name, where, values):
        write_zarr_chunk(self.temp, name, where, values)

    def _finish(self):
        import xarray as xr
        import zarr
        per_time = self.dims[:-1]
        # (appending sets the store's attributes: the frame's again)
        xr.Dataset({
            "air_mass": (per_time, self.air_mass, self.per_time["air_mass"]),
            "failure": (per_time, self.failure.astype(str),
                        self.per_time["failure"]),
        }, attrs=self.attrs).to_zarr(self.temp, mode="a", consolidated=False)
        if self.photon_energy is not None:
            zarr.open_group(self.temp, mode="r+")["photon_energy"][:] = \
                self.photon_energy
        zarr.consolidate_metadata(self.temp)
        os.unlink(os.path.join(self.temp, STORE_MARK))

    def _rename(self):
        replace_store(self.temp, self.path)
        self.temp = None

    def _release(self):
        pass


def write_zarr_chunk(store, name, where, values):
    """Write `values` at `where` (slices on chunk bounds) of the array
    `name` of the Zarr store at the path `store` (which must exist: a
    store is never made here)."""
    import zarr
    zarr.open_array(os.path.join(store, name), mode="r+")[where] = values


def write_zarr_blocks(store, has_sites, sites, times, names, blocks):
    """Write the spectral variables `names` of a chunk, from its blocks,
    into the Zarr store at the path `store` (a worker's share of it)."""
    where = chunk_region(has_sites, sites, times)
    for name in names:
        write_zarr_chunk(store, name, where,
                         chunk_values(has_sites, blocks, name))


# A file in a store being written that tells a worker it sees the store
# (a file system shared with the client), so may write its chunks there.
STORE_MARK = ".irradsim-writing"


def sees_store(store, mark):
    """Whether the store being written at the path `store` is the one
    marked `mark` (its STORE_MARK file holds it)."""
    try:
        with open(os.path.join(store, STORE_MARK)) as f:
            return f.read() == mark
    except (OSError, ValueError):
        return False


def replace_store(temp, path):
    """Rename the whole store `temp` to `path`, replacing a store there
    only then (it is put back if the rename fails)."""
    old = None
    if os.path.isdir(path):
        old = temp + ".old"
        os.rename(path, old)
    try:
        os.rename(temp, path)
    except BaseException:
        if old is not None:
            os.rename(old, path)
        raise
    if old is not None:
        shutil.rmtree(old, ignore_errors=True)


def is_store(path):
    """Whether `path` is a directory that holds a Zarr store (and so may be
    replaced by one), not some other directory."""
    return os.path.isdir(path) and any(
        os.path.isfile(os.path.join(path, name))
        for name in (".zgroup", ".zmetadata"))


class MemoryOutput(_Output):
    """The dataset held in memory (`dataset`, once closed): for `run`,
    whose caller takes the dataset itself."""

    writers = 0

    def __init__(self, frame, spectral, per_time, layout, records):
        super().__init__(None, frame, spectral, per_time, layout, records)
        self.frame = frame
        shape = ((self.sites,) if self.sites else ()) + (layout.times,
                                                         records)
        self.values = {name: np.zeros(shape) for name, _ in spectral}
        self.dataset = None

    def _put(self, name, where, values):
        self.values[name][where] = values

    def close(self):
        import xarray as xr
        frame, per_time = self.frame, self.dims[:-1]
        data = {name: (self.dims, self.values.pop(name), attrs)
                for name, attrs in self.spectral}
        # in the order of the variables of a dataset file
        for name in frame.data_vars:
            data[name] = frame[name].variable
            if name == "incidence":
                data["air_mass"] = (per_time, self.air_mass,
                                    self.per_time["air_mass"])
        data["failure"] = (per_time, self.failure.astype(str),
                           self.per_time["failure"])
        coords = {name: frame[name].variable for name in frame.coords}
        if self.photon_energy is not None and "photon_energy" in coords:
            variable = coords["photon_energy"]
            coords["photon_energy"] = (variable.dims, self.photon_energy,
                                       variable.attrs)
        self.dataset = xr.Dataset(data, coords=coords, attrs=frame.attrs)
        self.dataset["time"].encoding.update(frame["time"].encoding)

    def abort(self):
        self.values = {}

    def _release(self):
        pass


def open_output(path, frame, frame_encoding, spectral, per_time, layout,
                records, compress=False):
    """The chunked output at `path` (.nc: NetCDF4, .zarr: a Zarr store)
    for a dataset whose frame is `frame` (written with `frame_encoding`),
    whose spectral variables are `spectral` ([(name, attrs)]) and whose
    air_mass and failure have the attributes `per_time` ({name: attrs});
    OutputError when it cannot be made."""
    if path.lower().endswith(".zarr"):
        return ZarrOutput(path, frame, frame_encoding, spectral, per_time,
                          layout, records)
    if path.lower().endswith(".nc"):
        return NetCDFOutput(path, frame, frame_encoding, spectral, per_time,
                            layout, records, compress)
    raise OutputError("%s: written by chunks only as .nc or .zarr" % path)
