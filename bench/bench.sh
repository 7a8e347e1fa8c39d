#!/usr/bin/env bash
# Times tinctor against its peers on the same documents and prints pages per second for each,
# the ratio tinctor/peer (time per page; below 1.0 tinctor is faster) and tinctor's peak memory.
#
#   bench/bench.sh [FOLDER] [--rounds N]
#
# Without FOLDER it generates the bundled set (bench/make_bench_set.py: vector drawings, JPEG
# photos, fax scans, many pages, many objects) into build/bench-set. Each round runs, over the
# same files: tinctor on the folder in option E; `mutool draw -r 72 -F pnm -o /dev/null` (PNM, so
# no compression counts in its time); `pdftoppm -r 72` into a scratch folder;
# `gs -sDEVICE=inkcov -r72`. The best round counts.
# Missing peers are installed from Debian (as root).
set -euo pipefail

source "$(dirname "$0")/common.sh"
tinctor=${TINCTOR:-$bench_root/build/tinctor}
folder=""
rounds=3
while [[ $# -gt 0 ]]; do
  case $1 in
    --rounds) rounds=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) folder=$1; shift ;;
  esac
done

bench_install mutool=mupdf-tools pdftoppm=poppler-utils gs=ghostscript /usr/bin/time=time bc=bc
bench_build "$tinctor"
bench_documents "$folder" -maxdepth 1

pages=0
for file in "${files[@]}"; do
  count=$(mutool pages "$file" 2>/dev/null | grep -c '<page ' || true)
  pages=$((pages + count))
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

now() { date +%s.%N; }

run_tinctor() { "$tinctor" "$folder/" E "$scratch/out.csv" >/dev/null 2>&1 || true; }
run_mutool() { for f in "${files[@]}"; do mutool draw -q -r 72 -F pnm -o /dev/null "$f" >/dev/null 2>&1 || true; done; }
run_pdftoppm() {
  for f in "${files[@]}"; do
    pdftoppm -r 72 "$f" "$scratch/page" >/dev/null 2>&1 || true
    rm -f "$scratch"/page*
  done
}
run_gs() {
  for f in "${files[@]}"; do
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=inkcov -r72 -o /dev/null "$f" >/dev/null 2>&1 || true
  done
}

declare -A best
tools=(tinctor mutool pdftoppm gs)
for ((round = 1; round <= rounds; ++round)); do
  for tool in "${tools[@]}"; do
    start=$(now)
    "run_$tool"
    seconds=$(echo "$(now) - $start" | bc -l)
    if [ -z "${best[$tool]:-}" ] || (( $(echo "$seconds < ${best[$tool]}" | bc -l) )); then
      best[$tool]=$seconds
    fi
  done
done

peak=$(/usr/bin/time -v "$tinctor" "$folder/" E "$scratch/out.csv" 2>&1 >/dev/null |
       awk -F': ' '/Maximum resident set size/ {print $2}')

echo "documents: ${#files[@]}, pages: $pages, rounds: $rounds (best round counts)"
printf '%-10s %10s %10s %16s\n' tool seconds pages/s "tinctor/peer"
for tool in "${tools[@]}"; do
  seconds=${best[$tool]}
  rate=$(echo "$pages / $seconds" | bc -l)
  ratio=$(echo "${best[tinctor]} / $seconds" | bc -l)
  printf '%-10s %10.3f %10.1f %16.2f\n' "$tool" "$seconds" "$rate" "$ratio"
done
echo "tinctor peak memory: $((peak / 1024)) MiB"
