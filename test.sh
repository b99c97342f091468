#!/usr/bin/env bash
# Set up, build the sanitizer preset and run every test.
set -euo pipefail
cd "$(dirname "$0")"

bash tools/setup.sh

JOBS="${PTZ_JOBS:-$(nproc)}"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$JOBS"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen

# The libFuzzer targets run for a minute each in their own clang build; PTZ_SKIP_FUZZ=1
# leaves them out of a quick local run.
if [ "${PTZ_SKIP_FUZZ:-0}" != "1" ]; then
    PTZ_JOBS="$JOBS" bash tools/fuzz.sh
fi

cd build/asan
ctest --output-on-failure -j "$JOBS" --timeout 300 "$@"
