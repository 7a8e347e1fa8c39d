# Shared by the bench commands, which source it: package installs, the build, and the documents.
# shellcheck shell=bash

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs the Debian packages of the commands that are missing (as root). Each argument is
# COMMAND=PACKAGE; a COMMAND with a slash is a path that must be executable.
bench_install() {
  local need=() pair name
  for pair in "$@"; do
    name=${pair%%=*}
    if [[ $name == */* ]]; then
      [ -x "$name" ] || need+=("${pair#*=}")
    else
      command -v "$name" >/dev/null || need+=("${pair#*=}")
    fi
  done
  if [ ${#need[@]} -gt 0 ]; then
    echo "Installing: ${need[*]}" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  fi
}

# Builds the project when the program $1 is missing.
bench_build() {
  [ -x "$1" ] || "$bench_root/scripts/setup.sh"
}

# Sets `folder` to the absolute path of folder $1, or of the bundled set (generated into
# build/bench-set when missing) when $1 is empty, and `files` to the PDF files found below it in
# byte order; further arguments go to find (for example -maxdepth 1). Ends the command when
# there is none.
bench_documents() {
  folder=$1
  if [ -z "$folder" ]; then
    folder=$bench_root/build/bench-set
    if [ ! -f "$folder/many-objects.pdf" ]; then
      bench_install cjpeg=libjpeg-turbo-progs gs=ghostscript tiff2pdf=libtiff-tools
      python3 "$bench_root/bench/make_bench_set.py" "$folder"
    fi
  fi
  folder=$(cd "$folder" && pwd)
  mapfile -t files < <(find "$folder" "${@:2}" -type f -iname '*.pdf' | LC_ALL=C sort)
  if [ ${#files[@]} -eq 0 ]; then
    echo "$(basename "$0"): no PDF files in $folder" >&2
    exit 2
  fi
}
