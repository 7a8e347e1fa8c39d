#!/usr/bin/python3
"""Compares tinctor's page verdicts with verdicts taken the same way from pdftoppm's rasters.

    bench/verdicts.py PATH... [--sample 128] [--jobs 2] [--all] [--before RENDER]

Every page of every PDF named (folders are searched recursively) is rendered at 72 dpi by
tinctor-render, as the classifier renders it, and by `pdftoppm -cropbox -r 72`. Both rasters are
judged as the classifier judges a page: an N x N nearest-neighbour sample (sample i of n takes
the pixel under its centre, floor((2i + 1) * extent / 2n)) is "color" when any sampled pixel has
unequal red, green and blue, else "bw/gray". Pages whose verdicts differ are listed as
tab-separated lines

    file#page   ours   peer   first coloured sample (x, y, colour) of the coloured side   [before]

(--all lists every page), followed by a summary. With --before, an older tinctor-render judges
every page too ("before"), so that a change can be told from a difference that was always there;
pages whose verdict changed are listed as well. Runs with Debian's python3-numpy and
python3-pil (the interpreter of /usr/bin).
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

try:
    import numpy
    from PIL import Image
except ImportError:
    sys.exit("verdicts: needs python3-numpy and python3-pil")

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RENDER = os.environ.get("TINCTOR_RENDER", os.path.join(ROOT, "build", "tinctor-render"))
BEFORE = None  # an older tinctor-render (--before)


def judge(path, sample):
    """('color' or 'bw/gray', first coloured sample or None) of an image file."""
    pixels = numpy.asarray(Image.open(path).convert("RGB"), dtype=numpy.int16)
    height, width = pixels.shape[:2]
    xs = (2 * numpy.arange(sample) + 1) * width // (2 * sample)
    ys = (2 * numpy.arange(sample) + 1) * height // (2 * sample)
    grid = pixels[numpy.ix_(ys, xs)]
    coloured = (grid[:, :, 0] != grid[:, :, 1]) | (grid[:, :, 1] != grid[:, :, 2])
    if not coloured.any():
        return "bw/gray", None
    # Column by column, as the classifier visits the square.
    column, row = numpy.argwhere(coloured.T)[0]
    x, y = int(xs[column]), int(ys[row])
    return "color", (x, y, tuple(int(v) for v in pixels[y, x]))


def page_count(path):
    try:
        info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        return 0
    for line in info.stdout.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def compare(path, sample):
    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        ours = os.path.join(scratch, "ours-%d.bmp")
        subprocess.run([RENDER, path, "all", ours, "72"], capture_output=True, timeout=3600)
        before = os.path.join(scratch, "before-%d.bmp")
        if BEFORE:
            subprocess.run([BEFORE, path, "all", before, "72"], capture_output=True, timeout=3600)
        subprocess.run(["pdftoppm", "-cropbox", "-r", "72", path, os.path.join(scratch, "peer")],
                       capture_output=True, timeout=3600)
        peers = sorted(f for f in os.listdir(scratch) if f.startswith("peer"))
        for page in range(1, page_count(path) + 1):
            mine = ours % page
            peer = [f for f in peers if int(f.rsplit("-", 1)[1].split(".")[0]) == page]
            our_verdict = judge(mine, sample) if os.path.exists(mine) else ("none", None)
            peer_verdict = (judge(os.path.join(scratch, peer[0]), sample) if peer
                            else ("none", None))
            before_verdict = None
            if BEFORE:
                before_verdict = (judge(before % page, sample)[0]
                                  if os.path.exists(before % page) else "none")
            rows.append((path, page, our_verdict, peer_verdict, before_verdict))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("paths", nargs="+")
    parser.add_argument("--sample", type=int, default=128)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--before", default=None, metavar="RENDER")
    args = parser.parse_args()
    global BEFORE
    BEFORE = args.before
    files = []
    for path in args.paths:
        if os.path.isdir(path):
            for folder, _, names in os.walk(path):
                files += [os.path.join(folder, n) for n in names if n.lower().endswith(".pdf")]
        else:
            files.append(path)
    pages = differ = changed = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for rows in pool.map(lambda f: compare(f, args.sample), sorted(files)):
            for path, page, ours, peer, before in rows:
                pages += 1
                same = ours[0] == peer[0]
                differ += 0 if same else 1
                moved = before is not None and before != ours[0]
                changed += 1 if moved else 0
                if args.all or not same or moved:
                    where = ours[1] if ours[1] is not None else peer[1]
                    line = f"{path}#{page}\t{ours[0]}\t{peer[0]}\t{where or ''}"
                    if before is not None:
                        line += f"\t{before}"
                    print(line, flush=True)
    summary = f"{pages} pages, {differ} with different verdicts"
    if BEFORE:
        summary += f", {changed} changed from before"
    print(summary, file=sys.stderr)


if __name__ == "__main__":
    main()
