#!/usr/bin/env bash
# demo.sh --reset on a folder of the user's own (named in PTZ_DEMO_DIR, holding files the
# demo did not make): refused with status 1, and every file stays. The refusal comes before
# anything is started, so no port is taken.
#
#   demo_reset_test.sh <source folder> <build folder>
set -euo pipefail
SOURCE="$1"
BUILD="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/mine/photos"
echo precious >"$WORK/mine/notes.txt"
echo picture >"$WORK/mine/photos/a.jpg"

status=0
PTZ_BUILD_DIR="$BUILD" PTZ_DEMO_DIR="$WORK/mine" bash "$SOURCE/tools/demo.sh" --reset >"$WORK/out" 2>"$WORK/err" || status=$?
if [ "$status" != 1 ]; then
    echo "FAIL: status $status, expected 1"; cat "$WORK/out" "$WORK/err"; exit 1
fi
if ! grep -q "holds files the demo did not make" "$WORK/err"; then
    echo "FAIL: no refusal line"; cat "$WORK/err"; exit 1
fi
if [ "$(cat "$WORK/mine/notes.txt")" != precious ] || [ ! -e "$WORK/mine/photos/a.jpg" ]; then
    echo "FAIL: the folder's files were touched"; ls -lR "$WORK/mine"; exit 1
fi
if [ -e "$WORK/mine/.veyra-demo" ]; then
    echo "FAIL: a folder of the user's own was marked as the demo's"; exit 1
fi
echo "ok"
