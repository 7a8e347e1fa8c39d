#!/usr/bin/env bash
# Runs tinctor on every PDF below a folder, one process per file under a time and a memory limit,
# and reports crashes (signals and sanitizer reports), time-outs, memory overruns, the count of
# each exit status and the slowest files. A tool for people, not a test: it never fails on what
# it finds.
#
#   bench/sweep.sh FOLDER [--mutations N] [--seed S] [--time SECONDS] [--memory MIB] [--keep]
#
#   --mutations N  also sweep N mutated copies of the files (bench/mutate.py; truncations, flipped
#                  bytes, duplicated and deleted spans, extreme numbers), made with --seed S
#                  (default 1) in a scratch folder
#   --time         wall-clock limit per file in seconds (default 20)
#   --memory       address-space limit per file in MiB (default 2048; 0 for none, which a
#                  sanitizer build needs)
#   --keep         keep the scratch folder (mutated copies, per-file results, logs of findings)
#
# The program is $TINCTOR, else build/tinctor of this checkout. Each file runs as
# "tinctor FILE S OUT.csv"; the exit status comes from the console line ("Runtime error9005 at
# ..."), else from the exit code.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tinctor=${TINCTOR:-$root/build/tinctor}
# A sanitizer build reports what fontconfig keeps for the life of the process as leaks; the
# test run's suppressions leave them out here too.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan-suppressions.txt}
folder=""
mutations=0
seed=1
seconds=20
memoryMib=2048
keep=0

usage() {
  sed -n '6,17p' "$0" >&2
  exit 2
}

while [[ $# -gt 0 ]]; do
  case $1 in
    --mutations) mutations=${2:?}; shift 2 ;;
    --seed) seed=${2:?}; shift 2 ;;
    --time) seconds=${2:?}; shift 2 ;;
    --memory) memoryMib=${2:?}; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) usage ;;
    -*) echo "sweep: unknown option $1" >&2; usage ;;
    *) [[ -z $folder ]] || usage; folder=$1; shift ;;
  esac
done
[[ -n $folder && -d $folder ]] || usage
if [[ ! -x $tinctor ]]; then
  echo "sweep: $tinctor is not built (set TINCTOR or build build/tinctor)" >&2
  exit 2
fi
for number in "$mutations" "$seed" "$seconds" "$memoryMib"; do
  [[ $number =~ ^[0-9]+$ ]] || { echo "sweep: $number is not a number" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tinctor-sweep.XXXXXX")
if [[ $keep -eq 0 ]]; then
  trap 'rm -rf "$scratch"' EXIT
fi

# Runs one file; appends "class<TAB>status<TAB>seconds<TAB>peak KiB<TAB>file" to $results and keeps
# the output of findings in $scratch/findings/.
run_one() {
  local file=$1 results=$2
  local out=$scratch/run
  rm -rf "$out"
  mkdir -p "$out"
  local limit=()
  if [[ $memoryMib -gt 0 ]]; then
    limit=(prlimit --as=$((memoryMib * 1024 * 1024)) --)
  fi
  local start end code
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$out/time" \
    timeout -k 5 "$seconds" "${limit[@]}" "$tinctor" "$file" S "$out/out.csv" \
    >"$out/stdout" 2>"$out/stderr" </dev/null
  code=$?
  end=$(date +%s%N)
  local elapsed peak status class
  elapsed=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')
  peak=$(tail -n 1 "$out/time" 2>/dev/null)
  [[ $peak =~ ^[0-9]+$ ]] || peak=0
  status=$(grep -ao 'Runtime error *[0-9]\{4\}' "$out/stdout" | head -n 1 | grep -o '[0-9]\{4\}$')
  if [[ $code -eq 0 ]]; then
    status=0
  elif [[ -z $status ]]; then
    status=$code
  fi
  if grep -aqE 'ERROR: (Address|Leak|Memory|Thread)Sanitizer|runtime error:' "$out/stderr"; then
    if grep -aqE 'out of memory|allocation-size-too-big|requested allocation size' "$out/stderr"; then
      class=memory
    else
      class=crash
    fi
    status=sanitizer
  elif [[ $code -eq 124 || $code -eq 137 ]]; then
    class=timeout
    status=timeout
  elif grep -aqE "bad_alloc|[Oo]ut of memory|[Cc]annot allocate memory" "$out/stderr"; then
    class=memory
  elif [[ $code -gt 128 ]]; then
    class=crash
    status="SIG$(kill -l $((code - 128)) 2>/dev/null || echo $((code - 128)))"
  else
    class=ok
  fi
  if [[ $class != ok ]]; then
    local keepAs
    keepAs=$scratch/findings/$(printf '%s' "$file" | tr -c 'A-Za-z0-9._-' '_')
    mkdir -p "$keepAs"
    cp "$out/stdout" "$out/stderr" "$keepAs/"
  fi
  printf '%s\t%s\t%s\t%s\t%s\n' "$class" "$status" "$elapsed" "$peak" "$file" >>"$results"
}

# Sweeps every PDF below a folder and prints the report; $2 is a title, $3 an optional list of
# mutations (copy name -> what was done) shown next to findings.
sweep() {
  local source=$1 title=$2 notes=${3:-}
  local results=$scratch/results-$(printf '%s' "$title" | tr -c 'A-Za-z0-9' '_').tsv
  : >"$results"
  local count=0 file
  while IFS= read -r -d '' file; do
    run_one "$file" "$results"
    count=$((count + 1))
    if [[ -t 2 ]]; then
      printf '\r%s: %d files' "$title" "$count" >&2
    fi
  done < <(find "$source" -type f -iname '*.pdf' -print0 | sort -z)
  [[ -t 2 ]] && printf '\n' >&2
  echo "== $title: $count files from $source"
  echo "   program $tinctor, limits ${seconds} s and $([[ $memoryMib -gt 0 ]] && echo "$memoryMib MiB" || echo "no memory limit")"
  [[ $count -gt 0 ]] || return
  awk -F'\t' -v notes="$notes" '
    BEGIN {
      if (notes != "") {
        while ((getline line < notes) > 0) {
          split(line, part, "\t")
          note[part[1]] = "  [" part[3] " of " part[2] "]"
        }
      }
    }
    {
      statuses[$2]++
      classes[$1]++
      total += $3
      if ($1 != "ok") {
        name = $5
        sub(/.*\//, "", name)
        findings[$1] = findings[$1] sprintf("     %-9s %7.2f s  %s%s\n", $2, $3, $5, note[name])
      }
    }
    END {
      line = "   statuses:"
      n = 0
      for (s in statuses) keys[++n] = s
      # Numeric statuses first, in order, then the named ones.
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) {
        a = keys[i]; b = keys[j]
        swap = (a ~ /^[0-9]+$/ && b ~ /^[0-9]+$/) ? (a + 0 > b + 0) : (a ~ /^[0-9]+$/ ? 0 : (b ~ /^[0-9]+$/ ? 1 : a > b))
        if (swap) { keys[i] = b; keys[j] = a }
      }
      for (i = 1; i <= n; i++) line = line sprintf(" %s: %d", keys[i], statuses[keys[i]])
      print line
      printf "   crashes: %d, time-outs: %d, memory overruns: %d, total time %.1f s\n",
             classes["crash"], classes["timeout"], classes["memory"], total
      if (classes["crash"]) printf "   crashes:\n%s", findings["crash"]
      if (classes["timeout"]) printf "   time-outs:\n%s", findings["timeout"]
      if (classes["memory"]) printf "   memory overruns:\n%s", findings["memory"]
    }' "$results"
  echo "   slowest files (seconds, peak MiB, status, file):"
  sort -t $'\t' -k3,3 -g -r "$results" | head -n 10 |
    awk -F'\t' '{ printf "     %7.2f %7.1f  %-9s %s\n", $3, $4 / 1024, $2, $5 }'
}

sweep "$folder" "files"
if [[ $mutations -gt 0 ]]; then
  pdfs=()
  while IFS= read -r -d '' file; do
    pdfs+=("$file")
  done < <(find "$folder" -type f -iname '*.pdf' -print0 | sort -z)
  if [[ ${#pdfs[@]} -eq 0 ]]; then
    echo "sweep: no PDF files to mutate" >&2
  else
    python3 "$root/bench/mutate.py" "$scratch/mutated" "$mutations" "$seed" "${pdfs[@]}"
    echo
    sweep "$scratch/mutated" "mutations (seed $seed)" "$scratch/mutated/mutations.tsv"
  fi
fi
if [[ $keep -eq 1 ]]; then
  echo "results, mutated copies and the output of findings kept in $scratch"
fi
