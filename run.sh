#!/usr/bin/env bash
# Set up, build the release preset and run the main job.
set -euo pipefail
cd "$(dirname "$0")"

bash tools/setup.sh

JOBS="${PTZ_JOBS:-$(nproc)}"
# Configured once, when the build folder is new; the build step configures again by itself
# when a CMake file changed.
if [ ! -f build/release/CMakeCache.txt ]; then
    cmake --preset default >/dev/null
fi
cmake --build --preset default -j "$JOBS"

if [ -x tools/demo.sh ]; then
    exec bash tools/demo.sh "$@"
fi

echo
echo "Built into build/release. Programs are in build/release/bin, components in build/release/bin/mh."
echo "The PTZ server is not built yet; run ./test.sh to run every test."
