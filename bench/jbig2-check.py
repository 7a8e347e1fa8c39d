#!/usr/bin/env python3
"""Compares the engine's JBIG2 decoder with two independent PDF renderers, pixel by pixel.

    bench/jbig2-check.py FOLDER [--keep DIR]

For every PDF in FOLDER whose first JBIG2 image fills its page at one pixel per point (such as the
JBIG2 conformance pages), the image stream and its JBIG2Globals are taken out with qpdf and decoded
by bench/jbig2_decode.cpp (compiled here, with the decoder's sources, into a scratch folder); the
page is rendered at 72 dpi in black and white by pdftoppm (poppler-utils) and mutool draw
(mupdf-tools). Prints per file the share of pixels on which the decoder agrees with pdftoppm and
with mutool, and how far pdftoppm and mutool agree with each other; a file misses the target
when the decoder agrees with pdftoppm on less than 99% of the pixels while the two renderers agree
with each other on at least 99%. Needs g++, qpdf, pdftoppm, mutool.
"""
import argparse
import hashlib
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCES = ["bench/jbig2_decode.cpp", "engine/Base.cpp", "engine/codecs/Ccitt.cpp"] + [
    "engine/codecs/jbig2/" + name
    for name in sorted(os.listdir(os.path.join(ROOT, "engine/codecs/jbig2")))
    if name.endswith(".cpp")
]


def build(scratch):
    program = os.path.join(scratch, "jbig2_decode")
    subprocess.run(["g++", "-std=c++20", "-O2", "-I", os.path.join(ROOT, "engine"), "-o", program]
                   + [os.path.join(ROOT, s) for s in SOURCES], check=True)
    return program


def read_pbm(data):
    """(width, height, rows of 0/1 lists) of a binary PBM (P4)."""
    fields = []
    position = 0
    while len(fields) < 3:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    position += 1
    if fields[0] != b"P4":
        raise ValueError("not a binary PBM")
    width, height = int(fields[1]), int(fields[2])
    row_bytes = (width + 7) // 8
    rows = []
    for y in range(height):
        row = data[position + y * row_bytes: position + (y + 1) * row_bytes]
        rows.append([(row[x >> 3] >> (7 - (x & 7))) & 1 for x in range(width)])
    return width, height, rows


def agreement(a, b):
    if a is None or b is None or a[0] != b[0] or a[1] != b[1]:
        return None
    same = sum(1 for ra, rb in zip(a[2], b[2]) for pa, pb in zip(ra, rb) if pa == pb)
    return same / float(a[0] * a[1])


def jbig2_streams(pdf, scratch):
    """Writes the first JBIG2 image stream (raw, still JBIG2-coded) and its globals; returns paths."""
    objects = json.loads(subprocess.run(["qpdf", "--json=2", pdf], capture_output=True,
                                        check=True).stdout)["qpdf"][1]
    for key, value in objects.items():
        stream = value.get("stream")
        if not stream or stream["dict"].get("/Filter") not in ("/JBIG2Decode", ["/JBIG2Decode"]):
            continue
        number = key.split(":")[1].split()[0]
        data = os.path.join(scratch, "stream.jb2")
        with open(data, "wb") as out:
            out.write(subprocess.run(["qpdf", "--show-object=" + number, "--raw-stream-data", pdf],
                                     capture_output=True, check=True).stdout)
        globals_path = None
        params = stream["dict"].get("/DecodeParms") or {}
        if isinstance(params, list):
            params = params[0] or {}
        reference = params.get("/JBIG2Globals") if isinstance(params, dict) else None
        if reference:
            globals_path = os.path.join(scratch, "globals.jb2")
            with open(globals_path, "wb") as out:
                out.write(subprocess.run(["qpdf", "--show-object=" + reference.split()[0],
                                          "--filtered-stream-data", pdf],
                                         capture_output=True, check=True).stdout)
        return data, globals_path
    return None, None


def render(command):
    result = subprocess.run(command, capture_output=True)
    if result.returncode != 0:
        return None
    return result.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        program = build(scratch)
        print("%-52s %9s %9s %9s" % ("file", "ours/pop", "ours/mu", "pop/mu"))
        below = 0
        pages = set()
        for name in sorted(os.listdir(args.folder)):
            if not name.endswith(".pdf"):
                continue
            pdf = os.path.join(args.folder, name)
            data, globals_path = jbig2_streams(pdf, scratch)
            if data is None:
                continue
            command = [program, data] + ([globals_path] if globals_path else [])
            ours = subprocess.run(command, capture_output=True)
            mine = read_pbm(ours.stdout) if ours.returncode == 0 else None
            pages.add(hashlib.sha256(ours.stdout).hexdigest() if mine else "nothing")
            # Our image is 1 = black like the renderers' PBM output.
            poppler_raw = render(["pdftoppm", "-r", "72", "-mono", pdf])
            poppler = read_pbm(poppler_raw) if poppler_raw else None
            mupdf_raw = render(["mutool", "draw", "-q", "-r", "72", "-F", "pbm", "-o", "-", pdf, "1"])
            mupdf = read_pbm(mupdf_raw) if mupdf_raw else None
            figures = [agreement(mine, poppler), agreement(mine, mupdf), agreement(poppler, mupdf)]
            text = ["%8.3f%%" % (100 * f) if f is not None else "    size?" for f in figures]
            # Below target: under 99% with pdftoppm where pdftoppm and mutool agree themselves.
            peers_agree = figures[2] is not None and figures[2] >= 0.99
            if peers_agree and (figures[0] is None or figures[0] < 0.99):
                below += 1
            print("%-52s %9s %9s %9s" % (name[:52], text[0], text[1], text[2]))
        print("files below 99%% agreement with pdftoppm where pdftoppm and mutool agree: %d"
              % below)
        # The conformance streams all code one picture by different means: one page expected.
        print("distinct pages decoded: %d" % len(pages))
    return 0


if __name__ == "__main__":
    sys.exit(main())
