#!/usr/bin/env bash
# Takes a picture of the operator client's main window with the demo cameras: starts a
# private X server (Xvfb, no TCP), runs the demo in client mode on it, waits until the client
# has a camera selected (asked through qvveyractl), and grabs the client's window alone
# (found with xdotool, grabbed by ffmpeg), not the screen around it.
#
#   tools/client_screenshot.sh [output.png]      (default <build>/screenshot/client.png)
#
# The README's picture is replaced only when asked: tools/client_screenshot.sh docs/client.png
#
# The demo it runs has a folder and ports of its own (<build>/screenshot, 2231 and 2232),
# so a demo the user is running is left alone.
#
# Needs a release build (./run.sh builds one; PTZ_BUILD_DIR names another) and the packages
# xvfb, xdotool and ffmpeg.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${PTZ_BUILD_DIR:-build/release}"
SHOT_DIR="$BUILD/screenshot"
OUT="${1:-$SHOT_DIR/client.png}"
for program in "$BUILD/bin/QVVeyra" "$BUILD/bin/qvveyractl"; do
    if [ ! -x "$program" ]; then
        echo "client_screenshot: $program is missing; build first (./run.sh)" >&2
        exit 1
    fi
done
for tool in xvfb-run ffmpeg xdotool; do
    command -v "$tool" >/dev/null || { echo "client_screenshot: $tool is missing (bash tools/setup.sh)" >&2; exit 1; }
done
mkdir -p "$(dirname "$OUT")" "$SHOT_DIR"
OUT="$(cd "$(dirname "$OUT")" && pwd)/$(basename "$OUT")"
SHOT_DIR="$(cd "$SHOT_DIR" && pwd)"

export PTZ_DEMO_PORT="${PTZ_SCREENSHOT_PORT:-2231}"
export PTZ_DEMO_DIR="$SHOT_DIR/demo"
xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp" bash -c '
    set -u
    BUILD="$1"; OUT="$2"; SHOT_DIR="$3"
    # Each picture starts from the demo settings, not from what an earlier run left.
    bash tools/demo.sh client --reset >"$SHOT_DIR/demo.log" 2>&1 &
    DEMO_PID=$!
    export QV_RUNTIME_DIR="$PTZ_DEMO_DIR/run"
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
        echo "client_screenshot: the client listed no camera; see $SHOT_DIR/demo.log" >&2
    elif [ -z "$window" ]; then
        echo "client_screenshot: the client shows no window" >&2
    else
        ffmpeg -loglevel error -y -f x11grab -video_size "$size" -i "$DISPLAY+$at" -frames:v 1 "$OUT" && status=0
    fi
    kill -TERM "$DEMO_PID" 2>/dev/null || true
    wait "$DEMO_PID" 2>/dev/null || true
    exit "$status"
' client_screenshot "$BUILD" "$OUT" "$SHOT_DIR"
echo "client_screenshot: wrote $OUT"
