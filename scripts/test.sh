#!/usr/bin/env bash
# Set up, configure, build and run every test. Usage: scripts/test.sh [preset] (dev or ci).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"

scripts/setup.sh
# ccache (when the build uses it): paths inside this clone are hashed relative to it and
# the build folder is left out, so another clone of the same commit on this machine
# reuses the objects.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
