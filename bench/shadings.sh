#!/usr/bin/env bash
# Times the drawing of shadings against mutool: a page covered by a Coons patch mesh and a page of
# 1000 small axial and radial gradients (written by bench/make_shading_pdfs.py into
# build/bench-shadings), each rendered at 72 dots per inch by tinctor-render and by
# `mutool draw -r 72`. Prints the best of RUNS wall-clock times (default 5) per page and program
# and their ratio; the goal is a ratio of at most 2.
#
#   bench/shadings.sh [RUNS]
set -euo pipefail

source "$(dirname "$0")/common.sh"
render=${TINCTOR_RENDER:-$bench_root/build/tinctor-render}
runs=${1:-5}
bench_build "$render"
bench_install mutool=mupdf-tools
folder=$bench_root/build/bench-shadings
python3 "$bench_root/bench/make_shading_pdfs.py" "$folder"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Best wall-clock seconds of `runs` runs of the command.
best_time() {
  local best="" start end seconds
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    seconds=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc -l)" = 1 ]; then
      best=$seconds
    fi
  done
  printf '%.3f' "$best"
}

printf '%-20s %10s %10s %7s\n' page tinctor mutool ratio
for page in coons-page gradients-page; do
  ours=$(best_time "$render" "$folder/$page.pdf" 1 "$scratch/ours.bmp" 72)
  peer=$(best_time mutool draw -q -r 72 -o "$scratch/peer.png" "$folder/$page.pdf" 1)
  printf '%-20s %10s %10s %7.2f\n' "$page" "$ours" "$peer" "$(echo "$ours / $peer" | bc -l)"
done
