#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those that are missing, so it
# is quick on a prepared machine and complete on a new one.
set -euo pipefail

packages=(
    cmake
    ninja-build
    g++
    pkg-config
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    tzdata
    zlib1g-dev
    libexpat1-dev
    clang
    libclang-rt-14-dev
    ccache
    libsamplerate0-dev
    libsndfile1-dev
    python3
    python3-mido
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
