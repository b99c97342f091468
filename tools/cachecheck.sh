#!/usr/bin/env bash
# Shows that the compiler cache serves a fresh clone and still misses after a header
# changes: clones HEAD twice into a temporary folder, builds one library in each with a
# private cache, then changes a header the library includes and builds again.
# Exit status 0 when the second clone hits and the changed header misses.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v ccache >/dev/null || { echo "cachecheck: ccache is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CCACHE_DIR="$work/cache"
target=base_tests   # the library and its test program
header=platform/base/numbers.h

build() {   # $1 clone folder
    (cd "$1" && cmake --preset asan >/dev/null && cmake --build --preset asan --target "$target" >/dev/null)
}
stat() {    # prints "hits misses"
    ccache --print-stats | awk -F'\t' '$1=="direct_cache_hit"{d=$2} $1=="preprocessed_cache_hit"{p=$2} $1=="cache_miss"{m=$2} END{print d+p, m}'
}

git clone -q . "$work/a"
git clone -q . "$work/b"
build "$work/a"
ccache -z >/dev/null
build "$work/b"
read -r hits misses < <(stat)
echo "cachecheck: second clone: $hits hits, $misses misses"
[ "$misses" -eq 0 ] && [ "$hits" -gt 0 ] || { echo "cachecheck: a fresh clone should compile from the cache" >&2; exit 1; }

printf "\ninline constexpr int kCacheCheckProbe = 1;\n" >> "$work/b/$header"
ccache -z >/dev/null
(cd "$work/b" && cmake --build --preset asan --target "$target" >/dev/null)
read -r hits misses < <(stat)
echo "cachecheck: after changing $header: $hits hits, $misses misses"
[ "$misses" -gt 0 ] || { echo "cachecheck: a changed header must miss" >&2; exit 1; }
echo "cachecheck: ok"
