#!/usr/bin/env bash
# Compares, for every PDF in a folder and its subfolders, whether tinctor opens it and with how
# many pages against what the peers read: Poppler (pdfinfo's page count, pdftoppm drawing page 1)
# and MuPDF (mutool's page list, mutool draw on page 1). A tool for people, not a test.
#
#   bench/pagecounts.sh FOLDER [--all]
#
# Prints one line per file that a peer reads but tinctor does not open with the same page count
# (with --all, one line per file), then the totals. A peer "reads" a file when it draws page 1
# and counts at least one page; the expected count is Poppler's, else MuPDF's. The program is
# $TINCTOR, else build/tinctor of this checkout; each file runs as "tinctor FILE S OUT.csv" with
# 60 seconds at most.
set -uo pipefail

source "$(dirname "$0")/common.sh"
tinctor=${TINCTOR:-$bench_root/build/tinctor}
folder=""
all=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --all) all=1; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) folder=$1; shift ;;
  esac
done
[[ -n $folder && -d $folder ]] || { sed -n '2,12p' "$0" >&2; exit 2; }
bench_install pdfinfo=poppler-utils pdftoppm=poppler-utils mutool=mupdf-tools
bench_build "$tinctor"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
files=0
readable=0
same=0
printf 'file\ttinctor status\ttinctor pages\tpoppler pages\tpoppler draws\tmupdf pages\tmupdf draws\n'
while IFS= read -r -d '' file; do
  files=$((files + 1))
  timeout 60 "$tinctor" "$file" S "$scratch/out.csv" >"$scratch/console" 2>/dev/null </dev/null
  code=$?
  status=$(grep -ao 'Runtime error[0-9]\{4\}' "$scratch/console" | grep -o '[0-9]\{4\}$')
  [[ -n $status ]] || status=$code
  pages=-
  if [[ $status == 0 ]]; then
    pages=$(head -n 1 "$scratch/out.csv" | awk -F';' '{ print $2 }')
  fi
  rm -f "$scratch/out.csv"
  popplerPages=$(timeout 60 pdfinfo "$file" 2>/dev/null | awk '/^Pages:/ { print $2 }')
  popplerDraws=no
  timeout 60 pdftoppm -r 10 -f 1 -l 1 "$file" "$scratch/p" >/dev/null 2>&1 && popplerDraws=yes
  mupdfPages=$(timeout 60 mutool pages "$file" 2>/dev/null | grep -c '<page ')
  mupdfDraws=no
  timeout 60 mutool draw -q -r 10 -o "$scratch/m.png" "$file" 1 >/dev/null 2>&1 && mupdfDraws=yes
  rm -f "$scratch"/p* "$scratch/m.png"
  expected=""
  if [[ $popplerDraws == yes && ${popplerPages:-0} -gt 0 ]]; then
    expected=$popplerPages
  elif [[ $mupdfDraws == yes && ${mupdfPages:-0} -gt 0 ]]; then
    expected=$mupdfPages
  fi
  agrees=0
  if [[ -n $expected ]]; then
    readable=$((readable + 1))
    if [[ $status == 0 && $pages == "$expected" ]]; then
      same=$((same + 1))
      agrees=1
    fi
  fi
  if [[ $all -eq 1 || ( -n $expected && $agrees -eq 0 ) ]]; then
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "${file#"$folder"/}" "$status" "$pages" \
      "${popplerPages:--}" "$popplerDraws" "${mupdfPages:--}" "$mupdfDraws"
  fi
done < <(find "$folder" -type f -iname '*.pdf' -print0 | sort -z)
echo "$files files; a peer reads $readable; tinctor opens $same of those with the same page count"
