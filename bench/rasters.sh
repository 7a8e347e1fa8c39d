#!/usr/bin/env bash
# Prints a SHA-256 digest of the rendered raster of every page of every PDF in a folder and its
# subfolders, one line per page ("digest  file#page"), so that a change to the engine can be
# checked to leave every pixel of every page as it was:
#
#   bench/rasters.sh [FOLDER] > before.txt     (with the engine as it was)
#   bench/rasters.sh [FOLDER] > after.txt      (with the changed engine)
#   diff before.txt after.txt                  (no output: byte-identical rasters)
#
# or in one step: bench/rasters.sh [FOLDER] --against before.txt (exit status 1 on a difference).
# FOLDER defaults to the bundled bench set (build/bench-set, generated when missing). Pages are
# rendered by tinctor-render at 72 dots per inch, the classifier's resolution, into BMP images.
# "--rows N" digests only the rows an N x N verdict sample reads (the others white), and
# "--verdict-rows N" renders those as the classifier does, so that
#   bench/rasters.sh [FOLDER] --rows 128 > full.txt
#   bench/rasters.sh [FOLDER] --verdict-rows 128 --against full.txt
# checks that the classifier's own drawing of the rows it reads is exact.
set -euo pipefail

source "$(dirname "$0")/common.sh"
render=${TINCTOR_RENDER:-$bench_root/build/tinctor-render}
folder=""
against=""
rows=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --against) against=${2:?}; shift 2 ;;
    --rows|--verdict-rows) rows=("72" "$1" "${2:?}"); shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) folder=$1; shift ;;
  esac
done
bench_build "$render"
bench_documents "$folder"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Renders every page of a document with one engine, as the classifier does (fonts read for one
# page serve the next), stopping at the first page that fails; a tinctor-render that cannot do
# that (status 2: an older build) renders one page per process, stopping at the first page the
# document does not have. A document that gives no page at all gets one line saying so, which a
# change must also keep.
digests() {
  for file in "${files[@]}"; do
    rm -f "$scratch"/page-*.bmp
    local page=1 status=0
    "$render" "$file" all "$scratch/page-%d.bmp" "${rows[@]}" 2>/dev/null || status=$?
    if [ "$status" -eq 2 ]; then
      while "$render" "$file" "$page" "$scratch/page-$page.bmp" "${rows[@]}" 2>/dev/null; do
        page=$((page + 1))
      done
    fi
    page=1
    while [ -f "$scratch/page-$page.bmp" ]; do
      echo "$(sha256sum < "$scratch/page-$page.bmp" | cut -d' ' -f1)  ${file#"$folder"/}#$page"
      page=$((page + 1))
    done
    if [ "$page" -eq 1 ]; then
      echo "no-pages  ${file#"$folder"/}"
    fi
  done
}

if [ -z "$against" ]; then
  digests
  exit 0
fi
digests > "$scratch/now.txt"
if diff "$against" "$scratch/now.txt"; then
  echo "rasters: $(wc -l < "$scratch/now.txt") pages, all identical to $against" >&2
else
  echo "rasters: the rasters above differ from $against" >&2
  exit 1
fi
