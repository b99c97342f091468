#!/usr/bin/env bash
# Runs every libFuzzer target of a built sanitizer tree (<build>/fuzz/*_fuzz) within one
# wall-clock budget shared by all of them, in parallel on the available cores: each target
# gets budget x jobs / targets seconds (at most the budget), however many targets there are.
#   PTZ_FUZZ_SECONDS  the whole budget (default 120)
#   PTZ_JOBS          parallel runs (default: all cores)
# A finding fails the run; its input stays in <build>/fuzz/findings/<target>/.
# Usage: tools/fuzz.sh [build folder]   (default build/asan)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${1:-build/asan}"
BUDGET="${PTZ_FUZZ_SECONDS:-120}"
JOBS="${PTZ_JOBS:-$(nproc)}"
FUZZ="$BUILD/fuzz"

mapfile -t targets < <(find "$FUZZ" -maxdepth 1 -type f -name '*_fuzz' -perm -u+x 2>/dev/null | sort)
if [ "${#targets[@]}" -eq 0 ]; then
    echo "fuzz: no fuzz targets in $FUZZ (build the asan preset first)" >&2
    exit 1
fi

# Whole seconds per target, at least one (libFuzzer counts in seconds), and never more
# than the budget when there are fewer targets than cores.
per=$(( BUDGET * JOBS / ${#targets[@]} ))
[ "$per" -le "$BUDGET" ] || per=$BUDGET
[ "$per" -ge 1 ] || per=1
echo "fuzz: ${#targets[@]} targets, ${per} s each, ${JOBS} at a time (budget ${BUDGET} s)"

run_one() {
    local exe="$1" per="$2" fuzz="$3"
    local name corpus findings seeds log
    name=$(basename "$exe")
    corpus="$fuzz/corpus/$name"
    findings="$fuzz/findings/$name"
    log="$fuzz/logs/$name.log"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    seeds=""
    if [ -f "$exe.seeds" ]; then
        seeds=$(head -n 1 "$exe.seeds")
    fi
    local args=("-max_total_time=$per" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                "-artifact_prefix=$findings/" "$corpus")
    [ -n "$seeds" ] && [ -d "$seeds" ] && args+=("$seeds")
    # -max_total_time bounds the search; timeout(1) bounds a target that hangs before it
    # starts counting.
    if timeout --kill-after=10 $(( per + 60 )) "$exe" "${args[@]}" >"$log" 2>&1; then
        echo "fuzz: $name ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?') runs)"
    else
        echo "fuzz: $name FAILED; input in $findings, log in $log" >&2
        tail -n 40 "$log" >&2
        return 1
    fi
}
export -f run_one

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
printf '%s\n' "${targets[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one "$@"' _ {} "$per" "$FUZZ"
