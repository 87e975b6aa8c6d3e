#!/usr/bin/env python3
"""Megapixels per second against threads, from the CSV of bench/compare.

    plot_scaling.py results.csv [-o scaling.svg] [--size 1920x1080] [--bits 8]

Plots both plug-ins (Tessavane at high quality with the defaults, Orrelin)
and both OpenCV pipelines. With matplotlib installed it draws with it (any
format it knows, by the output's extension); without it, it writes a plain
SVG by hand.
"""
import argparse
import csv
import sys

SERIES = [
    ("Tessavane high defaults", "#1f77b4", ""),
    ("OpenCV Tessavane pipeline", "#1f77b4", "6,4"),
    ("Orrelin", "#d62728", ""),
    ("OpenCV Orrelin pipeline", "#d62728", "6,4"),
]


def load(path, size, bits):
    series = {name: [] for name, _, _ in SERIES}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            if row["size"] != size or int(row["bits"]) != bits:
                continue
            if row["pipeline"] in series and row["median_mps"]:
                series[row["pipeline"]].append((int(row["threads"]), float(row["median_mps"])))
    return {k: sorted(v) for k, v in series.items() if v}


def plot_matplotlib(series, out, title):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(7, 4.5))
    for name, colour, dash in SERIES:
        if name not in series:
            continue
        xs, ys = zip(*series[name])
        ax.plot(xs, ys, marker="o", color=colour, linestyle="--" if dash else "-", label=name)
    ax.set_xlabel("threads")
    ax.set_ylabel("megapixels per second (median)")
    ax.set_title(title)
    ax.grid(True, alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(out)


def plot_svg(series, out, title):
    width, height = 720, 450
    left, right, top, bottom = 70, 230, 40, 50
    xs = sorted({t for pts in series.values() for t, _ in pts})
    ymax = max(v for pts in series.values() for _, v in pts) * 1.1
    xmax = max(xs)

    def px(t):
        return left + (width - left - right) * (t - 1) / max(1, xmax - 1)

    def py(v):
        return height - bottom - (height - top - bottom) * v / ymax

    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'font-family="sans-serif" font-size="12">',
        f'<rect width="{width}" height="{height}" fill="white"/>',
        f'<text x="{width / 2}" y="22" text-anchor="middle" font-size="14">{title}</text>',
    ]
    # Axes, ticks and grid.
    parts.append(f'<line x1="{left}" y1="{py(0)}" x2="{px(xmax)}" y2="{py(0)}" stroke="black"/>')
    parts.append(f'<line x1="{left}" y1="{py(0)}" x2="{left}" y2="{top}" stroke="black"/>')
    for t in xs:
        parts.append(f'<text x="{px(t)}" y="{py(0) + 18}" text-anchor="middle">{t}</text>')
    steps = 5
    for i in range(steps + 1):
        v = ymax * i / steps
        parts.append(f'<line x1="{left}" y1="{py(v)}" x2="{px(xmax)}" y2="{py(v)}" '
                     f'stroke="#ddd"/>')
        parts.append(f'<text x="{left - 6}" y="{py(v) + 4}" text-anchor="end">{v:.0f}</text>')
    parts.append(f'<text x="{(left + px(xmax)) / 2}" y="{height - 12}" '
                 f'text-anchor="middle">threads</text>')
    parts.append(f'<text x="18" y="{(top + py(0)) / 2}" text-anchor="middle" '
                 f'transform="rotate(-90 18 {(top + py(0)) / 2})">megapixels per second</text>')
    # Lines, points and the legend.
    legend_y = top + 10
    for name, colour, dash in SERIES:
        if name not in series:
            continue
        pts = " ".join(f"{px(t):.1f},{py(v):.1f}" for t, v in series[name])
        dash_attr = f' stroke-dasharray="{dash}"' if dash else ""
        parts.append(f'<polyline points="{pts}" fill="none" stroke="{colour}" '
                     f'stroke-width="2"{dash_attr}/>')
        for t, v in series[name]:
            parts.append(f'<circle cx="{px(t):.1f}" cy="{py(v):.1f}" r="3" fill="{colour}"/>')
        lx = width - right + 15
        parts.append(f'<line x1="{lx}" y1="{legend_y}" x2="{lx + 25}" y2="{legend_y}" '
                     f'stroke="{colour}" stroke-width="2"{dash_attr}/>')
        parts.append(f'<text x="{lx + 32}" y="{legend_y + 4}">{name}</text>')
        legend_y += 20
    parts.append("</svg>")
    with open(out, "w") as f:
        f.write("\n".join(parts) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("csv", help="CSV written by bench/compare --csv")
    ap.add_argument("-o", "--output", default="scaling.svg",
                    help="output file (default scaling.svg; .png needs matplotlib)")
    ap.add_argument("--size", default="1920x1080", help="frame size to plot (default 1920x1080)")
    ap.add_argument("--bits", type=int, default=8, help="depth to plot, 8 or 16 (default 8)")
    args = ap.parse_args()

    try:
        series = load(args.csv, args.size, args.bits)
    except (OSError, KeyError, ValueError) as e:
        sys.exit(f"plot_scaling: cannot read {args.csv}: {e}")
    if not series:
        sys.exit(f"plot_scaling: {args.csv} has no rows for {args.size} at {args.bits} bits")
    title = f"Throughput against threads, {args.size}, {args.bits}-bit"
    try:
        import matplotlib  # noqa: F401

        plot_matplotlib(series, args.output, title)
    except ImportError:
        if not args.output.endswith(".svg"):
            sys.exit("plot_scaling: without matplotlib only .svg output can be written")
        plot_svg(series, args.output, title)
    print(f"plot_scaling: wrote {args.output}")


if __name__ == "__main__":
    main()
