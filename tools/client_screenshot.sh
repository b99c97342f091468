#!/usr/bin/env bash
# Takes a picture of the operator client's main window with the demo cameras: starts a
# private X server (Xvfb, no TCP), runs the demo in client mode on it, waits until the client
# has a camera selected (asked through qvveyractl), and grabs the client's window alone
# (found with xdotool, grabbed by ffmpeg), not the screen around it.
#
#   tools/client_screenshot.sh [output.png]      (default docs/client.png)
#
# Needs a release build (./run.sh builds one; PTZ_BUILD_DIR names another) and the packages
# xvfb, xdotool and ffmpeg.
set -euo pipefail
cd "$(dirname "$0")/.."

OUT="${1:-docs/client.png}"
BUILD="${PTZ_BUILD_DIR:-build/release}"
for program in "$BUILD/bin/QVVeyra" "$BUILD/bin/qvveyractl"; do
    if [ ! -x "$program" ]; then
        echo "client_screenshot: $program is missing; build first (./run.sh)" >&2
        exit 1
    fi
done
for tool in xvfb-run ffmpeg xdotool; do
    command -v "$tool" >/dev/null || { echo "client_screenshot: $tool is missing (bash tools/setup.sh)" >&2; exit 1; }
done
mkdir -p "$(dirname "$OUT")"
OUT="$(cd "$(dirname "$OUT")" && pwd)/$(basename "$OUT")"

export PTZ_DEMO_PORT="${PTZ_DEMO_PORT:-2221}"
xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp" bash -c '
    set -u
    BUILD="$1"; OUT="$2"
    bash tools/demo.sh client >"$BUILD/screenshot-demo.log" 2>&1 &
    DEMO_PID=$!
    export QV_RUNTIME_DIR="$BUILD/demo/run"
    ready=0
    for _ in $(seq 600); do
        if "$BUILD/bin/qvveyractl" Select "" >/dev/null 2>&1; then
            ready=1
            break
        fi
        sleep 0.1
    done
    sleep 1   # the window paints its list and pad
    status=1
    # The main window of the client: the visible top-level window of the QVVeyra class with the
    # largest area (the tray and tool windows are smaller).
    window=""
    best=0
    for id in $(xdotool search --onlyvisible --class QVVeyra 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        if [ $((WIDTH * HEIGHT)) -gt "$best" ]; then
            best=$((WIDTH * HEIGHT))
            window="$id"
            size="${WIDTH}x${HEIGHT}"
            at="$X,$Y"
        fi
    done
    if [ "$ready" != 1 ]; then
        echo "client_screenshot: the client listed no camera; see $BUILD/screenshot-demo.log" >&2
    elif [ -z "$window" ]; then
        echo "client_screenshot: the client shows no window" >&2
    else
        ffmpeg -loglevel error -y -f x11grab -video_size "$size" -i "$DISPLAY+$at" -frames:v 1 "$OUT" && status=0
    fi
    kill -TERM "$DEMO_PID" 2>/dev/null || true
    wait "$DEMO_PID" 2>/dev/null || true
    exit "$status"
' client_screenshot "$BUILD" "$OUT"
echo "client_screenshot: wrote $OUT"
