#!/usr/bin/env python3
"""Makes mutated copies of PDF files for robustness sweeps.

Usage: mutate.py OUTPUT_FOLDER COUNT SEED FILE...

Writes COUNT files named mut-NNNNN-<name>.pdf into OUTPUT_FOLDER. Each copy takes one of the input
files (chosen at random) and applies one to three mutations: truncation, flipped bytes, a span
duplicated elsewhere, a span deleted, or a decimal number replaced by an extreme one. The same
seed and inputs always give the same copies, and a list of what was done to each copy is written
to OUTPUT_FOLDER/mutations.tsv so that a finding can be traced back.
"""
import os
import random
import re
import sys

EXTREME_NUMBERS = [b"0", b"-1", b"2147483647", b"-2147483648", b"4294967296", b"99999999999",
                   b"1e308", b"0.0000001", b"-0"]
NUMBER = re.compile(rb"-?\d+(\.\d+)?")


def truncate(data, rng):
    cut = rng.randrange(len(data))
    return data[:cut], f"truncate@{cut}"


def flip_bytes(data, rng):
    out = bytearray(data)
    count = rng.choice([1, 1, 2, 4, 16])
    places = []
    for _ in range(count):
        at = rng.randrange(len(out))
        out[at] ^= 1 << rng.randrange(8) if rng.random() < 0.7 else rng.randrange(1, 256)
        places.append(str(at))
    return bytes(out), "flip@" + ",".join(places)


def span(data, rng):
    start = rng.randrange(len(data))
    length = min(len(data) - start, rng.choice([1, 8, 64, 512, 4096]))
    return start, max(length, 1)


def duplicate_span(data, rng):
    start, length = span(data, rng)
    at = rng.randrange(len(data) + 1)
    return data[:at] + data[start:start + length] + data[at:], f"dup{start}+{length}@{at}"


def delete_span(data, rng):
    start, length = span(data, rng)
    return data[:start] + data[start + length:], f"delete{start}+{length}"


def extreme_number(data, rng):
    # Numbers are offsets, lengths, counts, sizes and coordinates: the places parsers trust.
    start = rng.randrange(len(data))
    match = NUMBER.search(data, start) or NUMBER.search(data)
    if match is None:
        return flip_bytes(data, rng)
    value = rng.choice(EXTREME_NUMBERS)
    return data[:match.start()] + value + data[match.end():], f"number@{match.start()}={value.decode()}"


MUTATIONS = [truncate, flip_bytes, flip_bytes, duplicate_span, delete_span, extreme_number,
             extreme_number]


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    output, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    files = sorted(sys.argv[4:])
    rng = random.Random(seed)
    os.makedirs(output, exist_ok=True)
    contents = {}
    with open(os.path.join(output, "mutations.tsv"), "w") as log:
        log.write("copy\tsource\tmutations\n")
        for index in range(count):
            source = rng.choice(files)
            if source not in contents:
                with open(source, "rb") as file:
                    contents[source] = file.read()
            data = contents[source]
            steps = []
            for _ in range(rng.choice([1, 1, 2, 3])):
                if not data:
                    break
                mutation = rng.choice(MUTATIONS)
                data, step = mutation(data, rng)
                steps.append(step)
            name = re.sub(r"[^A-Za-z0-9._-]", "_", os.path.basename(source))
            if not name.lower().endswith(".pdf"):
                name += ".pdf"
            copy = f"mut-{index:05d}-{name}"
            with open(os.path.join(output, copy), "wb") as file:
                file.write(data)
            log.write(f"{copy}\t{source}\t{' '.join(steps)}\n")


if __name__ == "__main__":
    main()
