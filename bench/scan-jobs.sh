#!/usr/bin/env bash
# Times tinctor-scan over a folder with one worker and with several, checks that both runs write
# the same records, and prints documents, pages, seconds, pages per second and the speed-up.
#
#   bench/scan-jobs.sh [FOLDER] [--jobs N] [--rounds R]
#
#   FOLDER     searched recursively (default: the bundled set, bench/make_bench_set.py)
#   --jobs N   the worker count compared with one worker (default: the number of processors)
#   --rounds R runs of each (default 3); the best round counts
# The program is $TINCTOR_SCAN, else build/tinctor-scan of this checkout. The speed-up can only
# approach the worker count when nothing else keeps the processors busy: the load average is
# printed with the figures.
set -euo pipefail

source "$(dirname "$0")/common.sh"
scan=${TINCTOR_SCAN:-$bench_root/build/tinctor-scan}
folder=""
jobs=$(nproc)
rounds=3
while [[ $# -gt 0 ]]; do
  case $1 in
    --jobs) jobs=${2:?}; shift 2 ;;
    --rounds) rounds=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) folder=$1; shift ;;
  esac
done

bench_install bc=bc
bench_build "$scan"
bench_documents "$folder"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Best wall-clock seconds of `rounds` runs with $1 workers; the records go to $scratch/out-$1.csv.
best_seconds() {
  local workers=$1 best="" start end seconds
  for ((round = 0; round < rounds; round++)); do
    start=$(date +%s.%N)
    "$scan" --quiet --jobs "$workers" -o "$scratch/out-$workers.csv" "$folder" || true
    end=$(date +%s.%N)
    seconds=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc -l)" -eq 1 ]; then
      best=$seconds
    fi
  done
  echo "$best"
}

one=$(best_seconds 1)
many=$(best_seconds "$jobs")
if ! cmp -s "$scratch/out-1.csv" "$scratch/out-$jobs.csv"; then
  echo "scan-jobs: the records differ between --jobs 1 and --jobs $jobs" >&2
  exit 1
fi
pages=$(grep -c -v ',,,,,,,' "$scratch/out-1.csv" || true)
pages=$((pages - 1))  # the header row
failed=$(grep -c ',,,,,,,' "$scratch/out-1.csv" || true)
printf 'documents %d (failed %d), pages %d, processors %d, load average %s\n' "${#files[@]}" \
  "$failed" "$pages" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf -- '--jobs 1:  %6.2f s  %7.1f pages/s\n' "$one" "$(echo "$pages / $one" | bc -l)"
printf -- '--jobs %d:  %6.2f s  %7.1f pages/s\n' "$jobs" "$many" "$(echo "$pages / $many" | bc -l)"
printf 'speed-up %.2f\n' "$(echo "$one / $many" | bc -l)"
