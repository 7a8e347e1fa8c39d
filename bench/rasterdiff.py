#!/usr/bin/python3
"""Compares the page rasters of tinctor-render with those of pdftoppm, page by page.

    bench/rasterdiff.py FOLDER [--share 0.02] [--delta 64] [--worst 12] [--out DIR] [--jobs 2]

Every page of every PDF below FOLDER is rendered at 72 dpi by tinctor-render and by
`pdftoppm -cropbox -r 72`. A pixel differs when one of its red, green and blue values differs by
more than --delta; a page is listed when more than --share of its pixels differ. The listing goes
to standard output, worst first, as tab-separated lines

    share   file#page   our-width x height   peer-width x height

followed by a summary (pages compared, pages over the share, pages one side could not render).
For the --worst pages a side-by-side image (ours, the peer's, the differing pixels in red) is
written to --out (default build/rasterdiff). Rasters one pixel apart in size (rounding of the
page box) are compared over their common part; larger size differences count as all pixels
differing. Runs with Debian's python3-numpy and python3-pil (the interpreter of /usr/bin).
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
    sys.exit("rasterdiff: needs python3-numpy and python3-pil (apt-get install python3-numpy "
             "python3-pil), run with /usr/bin/python3")

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIMEOUT = 300  # seconds one renderer may take over one document (the peer) or one page (ours)


def run(command):
    """True when `command` ends with status 0 within the time limit."""
    try:
        return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=TIMEOUT).returncode == 0
    except subprocess.TimeoutExpired:
        return False


def load(path):
    with Image.open(path) as image:
        return numpy.asarray(image.convert("RGB"), dtype=numpy.int16)


def differing(ours, peer, delta):
    """The share of differing pixels and the map of them (over the common part of both)."""
    if abs(ours.shape[0] - peer.shape[0]) > 1 or abs(ours.shape[1] - peer.shape[1]) > 1:
        return 1.0, None
    height = min(ours.shape[0], peer.shape[0])
    width = min(ours.shape[1], peer.shape[1])
    if height == 0 or width == 0:
        return 0.0, None
    difference = numpy.abs(ours[:height, :width] - peer[:height, :width]).max(axis=2) > delta
    return float(difference.mean()), difference


def side_by_side(ours, peer, difference, path):
    height = max(ours.shape[0], peer.shape[0])
    width = ours.shape[1] + peer.shape[1] + (difference.shape[1] if difference is not None else 0)
    canvas = numpy.full((height, width + 20, 3), 128, dtype=numpy.uint8)
    canvas[:ours.shape[0], :ours.shape[1]] = ours
    left = ours.shape[1] + 10
    canvas[:peer.shape[0], left:left + peer.shape[1]] = peer
    if difference is not None:
        left += peer.shape[1] + 10
        part = numpy.full(difference.shape + (3,), 255, dtype=numpy.uint8)
        part[difference] = (255, 0, 0)
        canvas[:difference.shape[0], left:left + difference.shape[1]] = part
    Image.fromarray(canvas).save(path)


def compare_document(path, folder, render, delta, scratch):
    """Lines (share, name, our size, peer size, our png, peer png) of every page of `path`."""
    name = os.path.relpath(path, folder)
    work = tempfile.mkdtemp(dir=scratch)
    peer_ok = run(["pdftoppm", "-cropbox", "-r", "72", "-png", path, os.path.join(work, "p")])
    peer_pages = {}
    for entry in os.listdir(work):
        if entry.startswith("p-") and entry.endswith(".png"):
            peer_pages[int(entry[2:-4])] = os.path.join(work, entry)
    results = []
    page = 1
    while True:
        ours_path = os.path.join(work, "t-%d.png" % page)
        if not run([render, path, str(page), ours_path]):
            if page in peer_pages or (page == 1 and not peer_pages):
                results.append((None, "%s#%d" % (name, page), "-", "peer" if peer_ok else "-",
                                None, None))
            break
        peer_path = peer_pages.get(page)
        ours = load(ours_path)
        our_size = "%dx%d" % (ours.shape[1], ours.shape[0])
        if peer_path is None:
            results.append((None, "%s#%d" % (name, page), our_size, "-", ours_path, None))
        else:
            peer = load(peer_path)
            share, _ = differing(ours, peer, delta)
            results.append((share, "%s#%d" % (name, page), our_size,
                            "%dx%d" % (peer.shape[1], peer.shape[0]), ours_path, peer_path))
        page += 1
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--share", type=float, default=0.02)
    parser.add_argument("--delta", type=int, default=64)
    parser.add_argument("--worst", type=int, default=12)
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "rasterdiff"))
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--render", default=os.environ.get(
        "TINCTOR_RENDER", os.path.join(ROOT, "build", "tinctor-render")))
    arguments = parser.parse_args()
    folder = os.path.abspath(arguments.folder)
    documents = sorted(os.path.join(directory, entry)
                       for directory, _, entries in os.walk(folder) for entry in entries
                       if entry.lower().endswith(".pdf"))
    if not documents:
        sys.exit("rasterdiff: no PDF files in %s" % folder)
    os.makedirs(arguments.out, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
            futures = [pool.submit(compare_document, path, folder, arguments.render,
                                   arguments.delta, scratch) for path in documents]
            results = [line for future in futures for line in future.result()]
        compared = [r for r in results if r[0] is not None]
        over = sorted((r for r in compared if r[0] > arguments.share), key=lambda r: -r[0])
        for share, name, our_size, peer_size, _, _ in over:
            print("%.4f\t%s\t%s\t%s" % (share, name, our_size, peer_size))
        unrendered = [r for r in results if r[0] is None]
        for _, name, our_size, peer_size, _, _ in unrendered:
            side = "peer only" if our_size == "-" and peer_size != "-" else \
                "ours only" if peer_size == "-" and our_size != "-" else "neither"
            print("-\t%s\t%s" % (name, side))
        for rank, (share, name, _, _, ours_path, peer_path) in enumerate(over[:arguments.worst]):
            ours = load(ours_path)
            peer = load(peer_path)
            _, difference = differing(ours, peer, arguments.delta)
            image = "%02d-%s.png" % (rank + 1, name.replace("/", "_").replace("#", "-p"))
            side_by_side(ours.astype(numpy.uint8), peer.astype(numpy.uint8), difference,
                         os.path.join(arguments.out, image))
    print("rasterdiff: %d pages compared, %d over %.1f%% of pixels differing by more than %d; "
          "%d pages not rendered by both; side-by-side images of the worst in %s"
          % (len(compared), len(over), 100 * arguments.share, arguments.delta, len(unrendered),
             arguments.out), file=sys.stderr)


main()
