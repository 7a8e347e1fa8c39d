#!/usr/bin/env bash
# Installs the Debian packages Tinctor needs (only those missing), then configures and builds.
# Usage: scripts/setup.sh [--tests] [--sanitize]   (run as root on Debian 12 when packages are missing)
#   --tests     also build the unit tests (the default build includes them as well)
#   --sanitize  build into build-sanitize with AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config python3
  libgtest-dev libgmock-dev
  zlib1g-dev libjpeg62-turbo-dev libopenjp2-7-dev libcairo2-dev
  libfontconfig1-dev libfreetype-dev
  fonts-liberation2 fonts-urw-base35 fonts-dejavu-core fonts-ipafont-gothic
  libssl-dev
  poppler-data
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build=build
options=(-DCMAKE_BUILD_TYPE=Release)
for argument in "$@"; do
  case "$argument" in
    --tests) ;;
    --sanitize) build=build-sanitize; options=(-DCMAKE_BUILD_TYPE=Debug -DTINCTOR_SANITIZE=ON) ;;
    *) echo "setup: unknown option $argument" >&2; exit 2 ;;
  esac
done
cmake -S . -B "$build" -G Ninja "${options[@]}" >/dev/null
if ! cmake --build "$build" -- -j"$(nproc)" >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  echo "setup: the build failed" >&2
  exit 1
fi
