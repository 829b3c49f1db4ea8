"""Plots of a report's spectra (matplotlib, imported only when drawing)."""

import math


PLOT_FORMATS = {".png": "png", ".svg": "svg", ".pdf": "pdf"}
PLOT_DPI = 100
MAX_PANELS = 6          # beyond this, one panel with a line per position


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


