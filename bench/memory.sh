#!/usr/bin/env bash
# Checks that tinctor's peak memory does not grow with the number of documents in a folder: runs
# it on a folder holding one 10-page document and on a folder holding 200 copies of it, and
# prints both peaks (`/usr/bin/time -v`, maximum resident set) and their ratio. Exit status 1
# when 200 copies take more than twice the memory of one.
#
#   bench/memory.sh [COPIES]
#
# The document is generated (bench/make_bench_set.py's writer, fixed seed); the copies are hard
# links, so the folder costs the disk space of one.
set -euo pipefail

source "$(dirname "$0")/common.sh"
tinctor=${TINCTOR:-$bench_root/build/tinctor}
copies=${1:-200}
bench_install /usr/bin/time=time bc=bc
bench_build "$tinctor"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/one" "$scratch/many"
python3 - "$bench_root/bench" "$scratch/one/document.pdf" <<'PY'
import random
import sys
import zlib
sys.path.insert(0, sys.argv[1])
import make_bench_set as bench

# Ten light vector pages; each also shows a photo-sized image of noise (about 1.4 MB of file), so
# that a document kept after its turn would show in the peak of the many-copies run.
rng = random.Random(11)
noise = zlib.compress(bytes(rng.getrandbits(8) for _ in range(800 * 600 * 3)), 1)
image = (b"<< /Type /XObject /Subtype /Image /Width 800 /Height 600 /ColorSpace /DeviceRGB "
         b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % len(noise) + noise
         + b"\nendstream")
pages = []
for index in range(10):
    ops = ["%.3f g %.1f %.1f %.1f %.1f re f" % (rng.random(), rng.uniform(0, 500), rng.uniform(0, 700),
                                               rng.uniform(5, 90), rng.uniform(5, 90))
           for _ in range(100)]
    ops.append("q 200 0 0 150 40 40 cm /Im0 Do Q")
    pages.append(("\n".join(ops).encode(), "<< /XObject << /Im0 23 0 R >> >>", "0 0 595 842"))
bench.write_pdf(sys.argv[2], pages, [image])
PY
for ((i = 1; i <= copies; ++i)); do
  ln "$scratch/one/document.pdf" "$scratch/many/copy$(printf '%04d' "$i").pdf"
done

peak() {
  /usr/bin/time -v "$tinctor" "$1/" S "$scratch/out.csv" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ {print $2}'
}
one=$(peak "$scratch/one")
many=$(peak "$scratch/many")
lines=$(grep -c . "$scratch/out.csv" || true)
printf 'peak memory: 1 document %d KiB, %d documents %d KiB (ratio %.2f; %d CSV lines)\n' \
  "$one" "$copies" "$many" "$(echo "$many / $one" | bc -l)" "$lines"
if (( many > 2 * one )); then
  echo "memory: $copies documents take more than twice the memory of one" >&2
  exit 1
fi
