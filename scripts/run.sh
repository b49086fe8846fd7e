#!/usr/bin/env bash
# Set up, build and start Dravik4 with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target Dravik4
exec build/dev/sequencer/source/program/Dravik4 "$@"
