#!/usr/bin/env bash
# Set up, build the sanitizer preset (clang: tests and fuzz targets from one build) and run
# the fuzz targets within their budget, then every test.
set -euo pipefail
cd "$(dirname "$0")"

bash tools/setup.sh

JOBS="${PTZ_JOBS:-$(nproc)}"
start=$(date +%s)
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$JOBS"
echo "build: $(( $(date +%s) - start )) s"

# A local's address kept past its function's return (a test handing an object that dies
# first) is caught on every machine, not only where the old stack slot happens to be reused.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen

# All fuzz targets share one budget (PTZ_FUZZ_SECONDS, default 120 s); PTZ_SKIP_FUZZ=1
# leaves them out of a quick local run.
if [ "${PTZ_SKIP_FUZZ:-0}" != "1" ]; then
    start=$(date +%s)
    PTZ_JOBS="$JOBS" bash tools/fuzz.sh build/asan
    echo "fuzz: $(( $(date +%s) - start )) s"
fi

cd build/asan
# Many tests start real processes, sockets and pseudo-terminals on a shared machine: a test
# that fails is run once more, and only a second failure fails the run (ctest prints both).
ctest --output-on-failure -j "$JOBS" --timeout 300 --repeat until-pass:2 "$@"
