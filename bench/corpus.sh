#!/usr/bin/env bash
# Times tinctor against its peers on real documents, one process per file, as scripts run it:
#
#   bench/corpus.sh [FOLDER] [--rounds N] [--worst K]
#
# FOLDER (searched with its subfolders) defaults to the reference corpus beside the project
# (../shared/corpus) when it is there, else to the bundled bench set. Only the files that both
# tinctor (option E, status 0) and `mutool draw` read within 20 seconds each take part. Each
# round runs, file by file: tinctor FILE E; `mutool draw -r 72 -F pnm -o /dev/null FILE` (PNM, so
# no compression counts in its time); `pdftoppm -r 72 FILE` into a scratch folder. The best
# round of each tool counts. It prints the totals, the ratios tinctor/peer (below 1.0 tinctor is
# faster) and the K files (default 15) where tinctor's time is largest against mutool's.
set -euo pipefail

source "$(dirname "$0")/common.sh"
tinctor=${TINCTOR:-$bench_root/build/tinctor}
folder=""
rounds=3
worst=15
while [[ $# -gt 0 ]]; do
  case $1 in
    --rounds) rounds=${2:?}; shift 2 ;;
    --worst) worst=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) folder=$1; shift ;;
  esac
done
if [ -z "$folder" ] && [ -d "$bench_root/../shared/corpus" ]; then
  folder=$bench_root/../shared/corpus
fi

bench_install mutool=mupdf-tools pdftoppm=poppler-utils bc=bc
bench_build "$tinctor"
bench_documents "$folder"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

readable=()
for file in "${files[@]}"; do
  if timeout 20 "$tinctor" "$file" E "$scratch/out.csv" >/dev/null 2>&1 &&
     timeout 20 mutool draw -q -r 72 -F pnm -o /dev/null "$file" >/dev/null 2>&1; then
    readable+=("$file")
  fi
done
echo "documents: ${#files[@]} found, ${#readable[@]} read by both tinctor and mutool"

run_tinctor() { "$tinctor" "$1" E "$scratch/out.csv" >/dev/null 2>&1 || true; }
run_mutool() { mutool draw -q -r 72 -F pnm -o /dev/null "$1" >/dev/null 2>&1 || true; }
run_pdftoppm() {
  pdftoppm -r 72 "$1" "$scratch/page" >/dev/null 2>&1 || true
  rm -f "$scratch"/page*
}

# best[tool] is the best total; each[tool,i] the time of file i in that tool's best round.
declare -A best each
tools=(tinctor mutool pdftoppm)
for ((round = 1; round <= rounds; ++round)); do
  for tool in "${tools[@]}"; do
    declare -A times=()
    total=0
    for i in "${!readable[@]}"; do
      start=$EPOCHREALTIME
      "run_$tool" "${readable[$i]}"
      times[$i]=$(echo "$EPOCHREALTIME - $start" | bc -l)
      total=$(echo "$total + ${times[$i]}" | bc -l)
    done
    if [ -z "${best[$tool]:-}" ] || (( $(echo "$total < ${best[$tool]}" | bc -l) )); then
      best[$tool]=$total
      for i in "${!readable[@]}"; do each[$tool,$i]=${times[$i]}; done
    fi
    unset times
  done
done

echo "rounds: $rounds (best round counts)"
printf '%-10s %10s %16s\n' tool seconds "tinctor/peer"
for tool in "${tools[@]}"; do
  printf '%-10s %10.3f %16.2f\n' "$tool" "${best[$tool]}" \
    "$(echo "${best[tinctor]} / ${best[$tool]}" | bc -l)"
done

echo "files where tinctor spends the most beyond mutool (seconds: tinctor, mutool, difference):"
for i in "${!readable[@]}"; do
  t=${each[tinctor,$i]}
  m=${each[mutool,$i]}
  printf '%.3f %.3f %.3f %s\n' "$t" "$m" "$(echo "$t - $m" | bc -l)" "${readable[$i]#"$folder"/}"
done | sort -k3 -g -r | head -n "$worst"
