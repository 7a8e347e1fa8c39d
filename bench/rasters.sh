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
set -euo pipefail

source "$(dirname "$0")/common.sh"
render=${TINCTOR_RENDER:-$bench_root/build/tinctor-render}
folder=""
against=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --against) against=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) folder=$1; shift ;;
  esac
done
bench_build "$render"
bench_documents "$folder"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

digests() {
  for file in "${files[@]}"; do
    # tinctor-render ends with status 1 at the first page the document does not have; a document
    # that cannot be opened at all gets one line saying so, which a change must also keep.
    local page=1
    while "$render" "$file" "$page" "$scratch/page.bmp" 2>/dev/null; do
      echo "$(sha256sum < "$scratch/page.bmp" | cut -d' ' -f1)  ${file#"$folder"/}#$page"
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
