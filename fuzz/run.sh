#!/usr/bin/env bash
# Runs one fuzz target with the project's limits: fuzz/run.sh TARGET [SECONDS] [libFuzzer options]
# The corpus grows in BUILD/fuzz/corpus/TARGET (seeds from BUILD/fuzz/TARGET_seed), findings land
# in BUILD/fuzz/artifacts/TARGET/. BUILD is $TINCTOR_FUZZ_BUILD or build-fuzz (the fuzz preset).
# Minimise a finding with: fuzz/run.sh TARGET 60 -minimize_crash=1 ARTIFACT
set -euo pipefail
if [[ $# -lt 1 ]]; then
  sed -n '2,5p' "$0" >&2
  exit 2
fi
target=$1
seconds=${2:-300}
shift $(( $# >= 2 ? 2 : 1 ))
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TINCTOR_FUZZ_BUILD:-$root/build-fuzz}
fuzzer=$build/fuzz/${target}_fuzzer
if [[ ! -x $fuzzer ]]; then
  echo "run.sh: $fuzzer is not built (cmake --preset fuzz && cmake --build --preset fuzz)" >&2
  exit 2
fi
corpus=$build/fuzz/corpus/$target
artifacts=$build/fuzz/artifacts/$target
mkdir -p "$corpus" "$artifacts"
limits=(-rss_limit_mb=2048 -timeout=10 -max_total_time="$seconds" -dict="$root/fuzz/pdf.dict"
        -artifact_prefix="$artifacts/" -print_final_stats=1)
case $target in
  # OpenJPEG asks for up to 4 GiB for the code blocks of some damaged 150-byte codestreams and
  # never touches most of it; only resident memory counts for this target.
  jpx) limits+=(-malloc_limit_mb=16384) ;;
esac
# Options naming an input (minimisation, replay) run on it alone; otherwise fuzz the corpus.
for option in "$@"; do
  if [[ $option != -* ]]; then
    exec "$fuzzer" "${limits[@]}" "$@"
  fi
done
exec "$fuzzer" "${limits[@]}" "$@" "$corpus" "$build/fuzz/${target}_seed"
