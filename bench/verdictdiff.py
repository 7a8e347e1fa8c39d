#!/usr/bin/python3
"""Compares tinctor's page verdicts with verdicts taken the same way from pdftoppm's rasters.

    bench/verdictdiff.py FILE_OR_FOLDER... [--sample 128] [--before RENDER] [--jobs 2]

Every page is rendered at 72 dpi by tinctor-render and by `pdftoppm -cropbox -r 72`; each raster
is judged as tinctor judges a page: the N x N nearest-neighbour sample (sample i of n takes the
pixel floor((2i + 1) * extent / 2n)) is "color" when one sampled pixel has unequal red, green and
blue, else "bw/gray". Pages whose verdicts differ are listed as tab-separated lines

    file#page   ours   peer   [before]

where "before" is the verdict of a second tinctor-render (--before, an older build), so that a
change can be told from a difference that was always there. A summary goes to standard error.
Runs with Debian's python3-numpy and python3-pil (the interpreter of /usr/bin).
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
    sys.exit("verdictdiff: needs python3-numpy and python3-pil, run with /usr/bin/python3")

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIMEOUT = 600  # seconds one renderer may take over one document


def run(command):
    try:
        return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=TIMEOUT).returncode == 0
    except subprocess.TimeoutExpired:
        return False


def verdict(path, sample):
    with Image.open(path) as image:
        pixels = numpy.asarray(image.convert("RGB"), dtype=numpy.int16)
    height, width = pixels.shape[0], pixels.shape[1]
    if height == 0 or width == 0:
        return "bw/gray"
    steps = 2 * numpy.arange(sample, dtype=numpy.int64) + 1
    rows = numpy.unique(steps * height // (2 * sample))
    columns = numpy.unique(steps * width // (2 * sample))
    sampled = pixels[numpy.ix_(rows, columns)]
    coloured = (sampled.max(axis=2) - sampled.min(axis=2)) > 0
    return "color" if coloured.any() else "bw/gray"


def pages(folder, prefix):
    """Page number -> image path of the images `prefix`-N.png in `folder`."""
    found = {}
    for entry in os.listdir(folder):
        if entry.startswith(prefix + "-") and entry.endswith(".png"):
            found[int(entry[len(prefix) + 1:-4])] = os.path.join(folder, entry)
    return found


def compare(path, renders, sample, scratch):
    work = tempfile.mkdtemp(dir=scratch)
    run(["pdftoppm", "-cropbox", "-r", "72", "-png", path, os.path.join(work, "peer")])
    sides = [pages(work, "peer")]
    for index, render in enumerate(renders):
        run([render, path, "all", os.path.join(work, "r%d-%%d.png" % index)])
        sides.append(pages(work, "r%d" % index))
    count = max(len(side) for side in sides)
    lines = []
    for page in range(1, count + 1):
        verdicts = [verdict(side[page], sample) if page in side else "-" for side in sides]
        lines.append((page, verdicts[1], verdicts[0], verdicts[2:]))
    return path, lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("paths", nargs="+")
    parser.add_argument("--sample", type=int, default=128)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--render", default=os.environ.get(
        "TINCTOR_RENDER", os.path.join(ROOT, "build", "tinctor-render")))
    parser.add_argument("--before", default=None)
    arguments = parser.parse_args()
    documents = []
    for path in arguments.paths:
        if os.path.isdir(path):
            documents += sorted(os.path.join(directory, entry)
                                for directory, _, entries in os.walk(path) for entry in entries
                                if entry.lower().endswith(".pdf"))
        else:
            documents.append(path)
    renders = [arguments.render] + ([arguments.before] if arguments.before else [])
    compared = differing = changed = 0
    with tempfile.TemporaryDirectory() as scratch:
        with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
            futures = [pool.submit(compare, path, renders, arguments.sample, scratch)
                       for path in documents]
            for future in futures:
                path, lines = future.result()
                for page, ours, peer, before in lines:
                    compared += 1
                    changed += bool(before) and before[0] != ours
                    if ours != peer or (before and before[0] != ours):
                        differing += ours != peer
                        print("\t".join(["%s#%d" % (path, page), ours, peer] + before))
    print("verdictdiff: %d pages, %d verdicts differ from the peer's, %d changed from before"
          % (compared, differing, changed), file=sys.stderr)


main()
