#!/usr/bin/env bash
# Build the libFuzzer targets with the `fuzz` preset (clang, DRAVIK_BUILD_FUZZ) and run
# every fuzz/<name>_fuzz.cpp target for a while. For developers; CI does not run it.
#
# Usage: scripts/fuzz.sh [seconds per target, default 30] [target names...]
#   DRAVIK_FUZZ_BUILD_DIR  build folder (default: the preset's, build/fuzz)
#
# Seeds come from fuzz/corpus/<name>/, or else from the fuzz/corpus/ folder whose name
# is the longest prefix of <name> (fuzz/corpus/xml/ seeds xmlparser and xmlreader).
# The seed folders are only read: new inputs go to <build>/corpus/<name>/, crashes and
# other findings to <build>/artifacts/. The exit status is non-zero when a target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
    echo "usage: scripts/fuzz.sh [seconds] [target...]" >&2
    exit 2
fi
for tool in clang clang++ cmake ninja; do
    if ! command -v "$tool" >/dev/null; then
        echo "fuzz.sh: $tool is missing (scripts/setup.sh installs the build tools)" >&2
        exit 2
    fi
done

build="${DRAVIK_FUZZ_BUILD_DIR:-build/fuzz}"
cmake --preset fuzz -B "$build"
cmake --build "$build" -j "$(nproc)"

if [ "$#" -gt 0 ]; then
    names=("$@")
else
    names=()
    for source in fuzz/*_fuzz.cpp; do
        names+=("$(basename "$source" _fuzz.cpp)")
    done
fi

seed_folder() {
    local name="$1" best="" candidate base
    if [ -d "fuzz/corpus/$name" ]; then
        echo "fuzz/corpus/$name"
        return
    fi
    for candidate in fuzz/corpus/*/; do
        [ -d "$candidate" ] || continue
        base="$(basename "$candidate")"
        if [[ "$name" == "$base"* ]] && [ "${#base}" -gt "${#best}" ]; then best="$base"; fi
    done
    if [ -n "$best" ]; then echo "fuzz/corpus/$best"; fi
}

failed=()
mkdir -p "$build/artifacts"
for name in "${names[@]}"; do
    binary="$(find "$build" -type f -name "${name}_fuzz" -perm -u+x | head -n 1)"
    if [ -z "$binary" ]; then
        echo "fuzz.sh: no target ${name}_fuzz in $build" >&2
        failed+=("$name")
        continue
    fi
    work="$build/corpus/$name"
    mkdir -p "$work"
    seeds="$(seed_folder "$name")"
    echo "=== ${name}_fuzz for ${seconds}s (seeds: ${seeds:-none})"
    if ! "$binary" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$build/artifacts/${name}-" "$work" ${seeds:+"$seeds"}; then
        failed+=("$name")
    fi
done

if [ "${#failed[@]}" -gt 0 ]; then
    echo "fuzz.sh: findings or failures in: ${failed[*]} (see $build/artifacts)" >&2
    exit 1
fi
echo "fuzz.sh: every target ran ${seconds}s without findings"
