"""Plots of a report's spectra and of a batch dataset's (matplotlib, imported
only when drawing)."""

import math

import numpy as np


PLOT_FORMATS = {".png": "png", ".svg": "svg", ".pdf": "pdf"}
PLOT_DPI = 100
MAX_PANELS = 6          # beyond this, one panel with a line per position


def save_figure(fig, path, fmt):
    """Write a figure to `path` in the format `fmt` (of PLOT_FORMATS),
    whole or not at all; a PNG carries no software name, so that the same
    figure gives the same bytes."""
    from irradsim.files import write_whole
    metadata = {"Software": None} if fmt == "png" else None
    write_whole(path, lambda f: fig.savefig(f, format=fmt, dpi=PLOT_DPI,
                                            metadata=metadata), binary=True)


def plot_layout(positions):
    """(rows, columns, width, height in inches) of the figure: a panel per
    sun position up to MAX_PANELS, else a single panel."""
    if positions <= 1:
        return 1, 1, 8.0, 5.0
    if positions > MAX_PANELS:
        return 1, 1, 10.0, 6.0
    columns = 2 if positions in (2, 4) else 3
    rows = -(-positions // columns)
    return rows, columns, 4.5 * columns, 3.6 * rows + 0.9


def _values(fields):
    return [math.nan if f.value is None else f.value for f in fields]


def _position_title(position):
    f = position.fields
    return "Z = %s°   TILT = %s°   AI = %s°   AM = %s" % (
        f["Z"].label(), f["TILT"].label(), f["AI"].label(), f["AM"].label())


def _run_title(report):
    f = report.fields
    header = report.header or "no surface header"
    return "%s\nNDAY %s   TAU5 %s   ALPHA %s   W %s   O3 %s" % (
        header, f["NDAY"].label(), f["TAU5"].label(), f["ALPHA"].label(),
        f["W"].label(), f["O3"].label())


QUANTITIES = ["global", "direct normal", "diffuse"]
STYLES = ["-", "--", ":"]


def build_figure(report):
    from matplotlib.figure import Figure

    shape = report.shape
    n = len(report.positions)
    rows, columns, width, height = plot_layout(n)
    fig = Figure(figsize=(width, height), dpi=PLOT_DPI, layout="constrained")
    fig.suptitle(_run_title(report), fontsize="medium")
    points = max(len(p.lines) for p in report.positions)
    marker = "." if points < 30 else None

    if n > MAX_PANELS:
        from matplotlib import cm, colormaps, colors
        ax = fig.subplots()
        norm = colors.Normalize(vmin=1, vmax=n)
        cmap = colormaps["viridis"]
        for position in report.positions:
            colour = cmap(norm(position.number))
            x = _values(line[0] for line in position.lines)
            for k in range(1, len(shape.columns)):
                ax.plot(x, _values(line[k] for line in position.lines),
                        color=colour, linestyle=STYLES[k - 1], marker=marker,
                        linewidth=1.0)
        for k in range(1, len(shape.columns)):
            ax.plot([], [], color="black", linestyle=STYLES[k - 1],
                    label=QUANTITIES[k - 1])
        ax.legend(loc="best", fontsize="small")
        z = [p.fields["Z"].label() for p in report.positions]
        ax.set_title("%d sun positions, Z = %s° (1) to %s° (%d)"
                     % (n, z[0], z[-1], n), fontsize="medium")
        bar = fig.colorbar(cm.ScalarMappable(norm=norm, cmap=cmap), ax=ax)
        bar.set_label("sun position")
        _label(ax, shape)
        return fig

    axes = fig.subplots(rows, columns, squeeze=False)
    for index, ax in enumerate(axes.flat):
        if index >= n:
            ax.set_visible(False)
            continue
        position = report.positions[index]
        x = _values(line[0] for line in position.lines)
        for k in range(1, len(shape.columns)):
            ax.plot(x, _values(line[k] for line in position.lines),
                    linestyle=STYLES[k - 1], marker=marker,
                    label=QUANTITIES[k - 1], linewidth=1.2)
        title = _position_title(position)
        if n > 1:
            title = "sun position %d\n%s" % (position.number, title)
        ax.set_title(title, fontsize="small" if n > 1 else "medium")
        ax.legend(loc="best", fontsize="small")
        _label(ax, shape)
    return fig


def _label(ax, shape):
    ax.set_xlabel(shape.x_label)
    ax.set_ylabel(shape.y_label)
    ax.grid(True, linewidth=0.4, alpha=0.5)




# A batch dataset's spectral variables, in the order drawn, with their
# styles and names.
DATASET_VARIABLES = [("global", "global"), ("direct_normal", "direct normal"),
                     ("diffuse", "diffuse"),
                     ("global_photon_flux", "global"),
                     ("direct_normal_photon_flux", "direct normal")]
MAX_LINES = 24          # times drawn in one panel, evenly chosen


def dataset_times(ds, most):
    """The indices of up to `most` daylight times of a batch dataset,
    evenly chosen (its runs that failed left out)."""
    ok = ds["daylight"].values.astype(bool) if "daylight" in ds else \
        np.ones(ds.sizes["time"], bool)
    if "failure" in ds:
        ok &= np.array([not f for f in ds["failure"].values])
    chosen = np.flatnonzero(ok)
    if len(chosen) > most:
        chosen = chosen[np.round(np.linspace(0, len(chosen) - 1,
                                             most)).astype(int)]
    return chosen


def build_dataset_figure(ds):
    """The spectra of a batch dataset: a panel per daylight time up to
    MAX_PANELS, else one panel of up to MAX_LINES times, coloured by time."""
    from matplotlib.figure import Figure

    names = [(n, q) for n, q in DATASET_VARIABLES if n in ds.data_vars]
    per_ev = "photon_energy" in ds.coords
    x = ds["photon_energy"].values if per_ev else ds["wavelength"].values
    x_label = "photon energy (eV)" if per_ev else "wavelength (µm)"
    y_label = "%s (%s)" % ("spectral irradiance" if names[0][0] == "global"
                           else "photon flux", ds[names[0][0]].attrs.get(
                               "units", ""))
    daylight = dataset_times(ds, MAX_LINES)
    few = len(daylight) <= MAX_PANELS
    n = len(daylight) if few else MAX_PANELS + 1
    rows, columns, width, height = plot_layout(n)
    fig = Figure(figsize=(width, height), dpi=PLOT_DPI, layout="constrained")
    fig.suptitle("%s, %s surface" % (ds.attrs.get("title", "spectra"),
                                     ds.attrs.get("surface", "")),
                 fontsize="medium")
    stamps = [str(t)[:16].replace("T", " ") + " UTC"
              for t in ds["time"].values[daylight]]
    if not few:
        from matplotlib import colormaps
        ax = fig.subplots()
        cmap = colormaps["viridis"]
        for j, i in enumerate(daylight):
            colour = cmap(j / max(1, len(daylight) - 1))
            for k, (name, _) in enumerate(names):
                ax.plot(x, ds[name].values[i], color=colour,
                        linestyle=STYLES[k % 3], linewidth=1.0)
        for k, (_, quantity) in enumerate(names):
            ax.plot([], [], color="black", linestyle=STYLES[k % 3],
                    label=quantity)
        ax.legend(loc="best", fontsize="small")
        ax.set_title("%d of the daylight times, %s to %s"
                     % (len(daylight), stamps[0], stamps[-1]),
                     fontsize="medium")
        _dataset_label(ax, x_label, y_label)
        return fig
    axes = fig.subplots(rows, columns, squeeze=False)
    for index, ax in enumerate(axes.flat):
        if index >= len(daylight):
            ax.set_visible(False)
            continue
        i = daylight[index]
        for k, (name, quantity) in enumerate(names):
            ax.plot(x, ds[name].values[i], linestyle=STYLES[k % 3],
                    label=quantity, linewidth=1.2)
        ax.set_title("%s\nzenith %.2f°" % (stamps[index],
                                           float(ds["zenith"].values[i])),
                     fontsize="small")
        ax.legend(loc="best", fontsize="small")
        _dataset_label(ax, x_label, y_label)
    return fig


def _dataset_label(ax, x_label, y_label):
    ax.set_xlabel(x_label)
    ax.set_ylabel(y_label)
    ax.grid(True, linewidth=0.4, alpha=0.5)


def build_batch_overview(ds):
    """A batch dataset at a glance: a time-by-wavelength map of its first
    spectral variable (the global spectrum), the broadband totals of each
    spectral variable over time (trapezoid rule over the table's grid),
    and its spectra at a few daylight times."""
    from matplotlib.figure import Figure

    names = [(n, q) for n, q in DATASET_VARIABLES if n in ds.data_vars]
    first = names[0][0]
    units = ds[first].attrs.get("units", "")
    per_ev = "photon_energy" in ds.coords
    axis = "photon_energy" if per_ev else "wavelength"
    x = ds[axis].values.astype(np.float64)
    x_label = "photon energy (eV)" if per_ev else "wavelength (µm)"
    total_units = units.replace(" um-1", "").replace(" eV-1", "")
    times = ds["time"].values

    fig = Figure(figsize=(11.0, 10.0), dpi=PLOT_DPI, layout="constrained")
    fig.suptitle("%s, %s surface" % (ds.attrs.get("title", "spectra"),
                                     ds.attrs.get("surface", "")),
                 fontsize="medium")
    top, middle, bottom = fig.subplots(3, 1)

    order = np.argsort(x)
    mesh = top.pcolormesh(times, x[order], ds[first].values[:, order].T,
                          shading="nearest", cmap="viridis")
    bar = fig.colorbar(mesh, ax=top)
    bar.set_label("%s (%s)" % (first.replace("_", " "), units))
    top.set_ylabel(x_label)
    top.set_xlabel("time (UTC)")
    top.set_title("%s spectrum over time" % names[0][1], fontsize="small")

    for k, (name, quantity) in enumerate(names):
        values = ds[name].values[:, order]
        totals = np.trapz(values, x[order], axis=1)
        middle.plot(times, totals, linestyle=STYLES[k % 3], label=quantity)
    middle.set_ylabel("broadband total (%s)" % total_units)
    middle.set_xlabel("time (UTC)")
    middle.set_title("totals over the table's range", fontsize="small")
    middle.legend(loc="best", fontsize="small")
    middle.grid(True, linewidth=0.4, alpha=0.5)

    chosen = dataset_times(ds, 4)
    for i in chosen:
        bottom.plot(x, ds[first].values[i], linewidth=1.0,
                    label=str(times[i])[:16].replace("T", " ") + " UTC")
    bottom.set_xlabel(x_label)
    bottom.set_ylabel("%s (%s)" % (first.replace("_", " "), units))
    bottom.set_title("%s spectra at %d daylight times"
                     % (names[0][1], len(chosen)), fontsize="small")
    if len(chosen):
        bottom.legend(loc="best", fontsize="small")
    bottom.grid(True, linewidth=0.4, alpha=0.5)
    return fig
