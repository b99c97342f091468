#!/usr/bin/env bash
# Builds every libFuzzer target (targets named *_fuzz) with clang and runs each for the
# time its CTest entry gives it (label "fuzz"). Usage: tools/fuzz.sh [ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${PTZ_FUZZ_BUILD:-build/fuzz}"
JOBS="${PTZ_JOBS:-$(nproc)}"

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DPTZ_FUZZ=ON -DPTZ_SANITIZE=ON -DPTZ_BENCH=OFF >/dev/null
mapfile -t targets < <(ninja -C "$BUILD" -t targets all | sed -n 's/^\([A-Za-z0-9_]*_fuzz\): .*/\1/p' | grep -v '^cmake_' | sort -u)
if [ "${#targets[@]}" -eq 0 ]; then
    echo "fuzz: no fuzz targets" >&2
    exit 1
fi
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}"
cd "$BUILD"
ctest -L fuzz --output-on-failure "$@"
