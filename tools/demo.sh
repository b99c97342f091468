#!/usr/bin/env bash
# The main job: the PTZ server with simulated cameras, ready to be steered from a terminal.
#
# Uses a demo data folder (build/release/demo), starts the Pelco camera simulator on
# pseudo-terminals and the server on 127.0.0.1:2221 without windows, prints how to steer a
# camera, and shows what the cameras receive until Ctrl-C, which stops both.
#
# The folder is kept between runs, so what the client saved (its settings, calibrations)
# is there at the next run; each run writes anew only what the demo itself makes (the
# simulator's ports, the server's configuration, the logs). --reset starts from an empty
# folder; it empties only a folder the demo made (marked by its file .veyra-demo). A second
# demo on the same folder while one runs is refused.
#
#   demo.sh          the server demo
#   demo.sh client   the same, plus the operator client QVVeyra on the display, with demo
#                    settings naming the demo server and listening only on 127.0.0.1
#                    (without a display the server demo runs alone)
#   demo.sh tracking the client demo with automatic tracking: videosim plays a monitoring
#                    camera "Yard wide" with one moving object, calibrated for the dome
#                    Gate; the client starts with tracking on and steers Gate after the
#                    object (absolute pan/tilt frames below); a manual move stops it, and
#                    it comes back 15 s after the last manual action. An Axis dome "Mast"
#                    on httpcam (a type the calibration supports, which the Pelco domes
#                    are not) can be calibrated against "Yard wide" from the client's
#                    Monitoring menu; that dome goes where it is sent and reports it
#   demo.sh ... --reset   the same, from an empty demo folder
#
# Settings (environment): PTZ_BUILD_DIR (default build/release), PTZ_DEMO_DIR (default
# <build>/demo), PTZ_DEMO_PORT (default 2221; the client's announcement listener takes the
# next port).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${PTZ_BUILD_DIR:-build/release}"
BIN="$BUILD/bin"
DEMO="${PTZ_DEMO_DIR:-$BUILD/demo}"
PORT="${PTZ_DEMO_PORT:-2221}"
BIND_PORT=$((PORT + 1))
MODE=server
RESET=0
for arg in "$@"; do
    case "$arg" in
    server | client | tracking) MODE="$arg" ;;
    --reset) RESET=1 ;;
    *)
        echo "usage: demo.sh [client | tracking] [--reset]" >&2
        exit 64
        ;;
    esac
done

for program in "$BIN/QVVeyraSrv" "$BIN/camsim" "$BIN/mh/mhcfg.so"; do
    if [ ! -e "$program" ]; then
        echo "demo: $program is missing; build first (./run.sh builds everything)" >&2
        exit 1
    fi
done

# One demo per folder: the lock is held by this script and everything it starts, and
# is taken before anything in the folder changes.
mkdir -p "$DEMO"
DEMO="$(cd "$DEMO" && pwd)"
exec 9>>"$DEMO/demo.lock"
if ! flock -n 9; then
    echo "demo: another demo is running from $DEMO; stop it first (Ctrl-C in its terminal)," >&2
    echo "      or run this one elsewhere: PTZ_DEMO_DIR=<folder> PTZ_DEMO_PORT=<port> $0 $*" >&2
    exit 1
fi
# The demo marks the folders it makes its own: a new or empty one, and its default one
# under the build tree. --reset empties only a marked folder, so naming a folder of one's
# own in PTZ_DEMO_DIR can never cost its contents.
MARKER=.veyra-demo
if [ ! -e "$DEMO/$MARKER" ]; then
    if [ -z "${PTZ_DEMO_DIR:-}" ] || [ -z "$(find "$DEMO" -mindepth 1 -maxdepth 1 ! -name demo.lock -print -quit)" ]; then
        echo "This folder belongs to tools/demo.sh; demo.sh --reset empties it." >"$DEMO/$MARKER"
    fi
fi
if [ "$RESET" = 1 ]; then
    if [ ! -e "$DEMO/$MARKER" ]; then
        echo "demo: $DEMO holds files the demo did not make (it has no $MARKER); --reset removes nothing there." >&2
        echo "      Name a new or empty folder in PTZ_DEMO_DIR for the demo." >&2
        exit 1
    fi
    find "$DEMO" -mindepth 1 -maxdepth 1 ! -name demo.lock ! -name "$MARKER" -exec rm -rf {} +
    echo "demo: $DEMO reset"
fi
mkdir -p "$DEMO/Quorvel/Veyra" "$DEMO/registry" "$DEMO/run"
export QV_COMMON_APPDATA="$DEMO"
export QV_REGISTRY_DIR="$DEMO/registry"
export QV_RUNTIME_DIR="$DEMO/run"

SIM_PID=""
SERVER_PID=""
TAIL_PID=""
CLIENT_PID=""
VIDEO_PID=""
AXIS_PID=""
cleanup() {
    trap - INT TERM EXIT
    for pid in "$CLIENT_PID" "$SERVER_PID" "$SIM_PID" "$TAIL_PID" "$VIDEO_PID" "$AXIS_PID"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill -TERM "$pid" 2>/dev/null || true
        fi
    done
    for pid in "$CLIENT_PID" "$SERVER_PID" "$SIM_PID" "$TAIL_PID" "$VIDEO_PID" "$AXIS_PID"; do
        if [ -n "$pid" ]; then
            wait "$pid" 2>/dev/null || true
        fi
    done
}
trap cleanup EXIT
trap 'echo; echo "demo: stopping"; exit 0' INT TERM

wait_for_line() {   # file pattern seconds
    local i
    for ((i = 0; i < $3 * 10; i++)); do
        if grep -q "$2" "$1" 2>/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Two RS-485 lines: COM1 with two Pelco D domes, COM2 with a Pelco P dome.
"$BIN/camsim" --ports 2 --first-com 1 >"$DEMO/camsim.log" 2>&1 &
SIM_PID=$!
if ! wait_for_line "$DEMO/camsim.log" '^ready$' 10; then
    echo "demo: the camera simulator did not start:" >&2
    cat "$DEMO/camsim.log" >&2
    exit 1
fi
{
    echo "[Ports]"
    grep '^COM[0-9]*=' "$DEMO/camsim.log"
} >"$DEMO/Quorvel/Veyra/SerialPorts.ini"

# The tracking demo's Axis dome: the loopback HTTP camera that keeps the absolute position
# it is sent and reports it, so calibrating it has positions to take.
AXIS_ITEM=""
AXIS_ADDR=""
if [ "$MODE" = tracking ]; then
    "$BIN/httpcam" --keep-position 60,-20,1 >"$DEMO/httpcam.log" 2>&1 &
    AXIS_PID=$!
    if ! wait_for_line "$DEMO/httpcam.log" '^http://' 10; then
        echo "demo: the HTTP camera did not start:" >&2
        cat "$DEMO/httpcam.log" >&2
        exit 1
    fi
    AXIS_ADDR="$(sed -n 's#^http://\([^/]*\)/.*#\1#p' "$DEMO/httpcam.log" | head -n 1)"
    AXIS_ITEM="<item type='cam' camType='12' connection='2' name='Mast' addrINet='$AXIS_ADDR' userPass='' adminPass='' iNetUser='' iNetPass='' releaseTime='30' offTime='300'/>"
fi

cat >"$DEMO/Quorvel/Veyra/QVVeyraSrvCfg.xml" <<XML
<?xml version='1.0' encoding='utf-8'?>
<config xmlns:xpt='urn:quorvel:veyra:xpt'>
 <cams>
  <item type='cam' camType='13' connection='6' name='Gate' comm='1' commSpeed='9600' addr485='1' userPass='' adminPass='' iNetUser='' iNetPass='' releaseTime='30' offTime='300'/>
  <item type='cam' camType='13' connection='6' name='Yard' comm='1' commSpeed='9600' addr485='2' userPass='' adminPass='' iNetUser='' iNetPass='' releaseTime='30' offTime='300'/>
  <item type='cam' camType='14' connection='6' name='Hall' comm='2' commSpeed='9600' addr485='1' userPass='' adminPass='' iNetUser='' iNetPass='' releaseTime='30' offTime='300'/>
  $AXIS_ITEM
 </cams>
 <net>
  <item type='interface' address='127.0.0.1' port='$PORT'/>
 </net>
</config>
XML

"$BIN/QVVeyraSrv" --headless >"$DEMO/server.log" 2>&1 &
SERVER_PID=$!
if ! wait_for_line "$DEMO/server.log" 'listening on port\|no interface is listening' 30 ||
    ! grep -q 'listening on port' "$DEMO/server.log"; then
    echo "demo: the server did not start listening on 127.0.0.1:$PORT (is the port taken?):" >&2
    cat "$DEMO/server.log" >&2
    exit 1
fi

cat <<TEXT

The PTZ server runs on 127.0.0.1:$PORT with three simulated cameras:
  Gate  Pelco D, address 1 on COM1 ($(grep '^COM1=' "$DEMO/camsim.log" | cut -d= -f2))
  Yard  Pelco D, address 2 on COM1
  Hall  Pelco P, address 1 on COM2 ($(grep '^COM2=' "$DEMO/camsim.log" | cut -d= -f2))
Data folder: $DEMO

From another terminal:
  List the cameras:
    printf 'qvn2\ng\r' | nc -q1 127.0.0.1 $PORT | tr '\r\n' '\n '
  Pan Gate right at speed 50 (it stops by itself 300 ms after the last frame):
    printf 'qvn2\nn1\nGate\n2\n50\n0\r' | nc -q1 127.0.0.1 $PORT
  Keep Hall tilting up for two seconds (a client repeats its frame every 250 ms):
    for i in \$(seq 8); do printf 'qvn2\nn%d\nHall\n1\n0\n60\r' \$i; sleep 0.25; done | nc -q1 127.0.0.1 $PORT
  Send Yard to preset 5 (command 38 with argument 5: 38 + 256 * 5; Pelco domes count
  presets from 1, so the dome is told preset 6):
    printf 'qvn2\nc\nYard\n1318\r' | nc -q1 127.0.0.1 $PORT

What the cameras receive appears below. Ctrl-C stops the server and the simulator.

TEXT

# The tracking scene: the monitoring camera on videosim, and the client's tracking settings
# (Gate follows the object in "Yard wide"; the calibration maps the wide picture onto pan
# 40..100 and tilt 10..50 of the dome).
VESK=""
if [ "$MODE" = tracking ]; then
    if [ ! -x "$BIN/videosim" ]; then
        echo "demo: $BIN/videosim is missing; build with the tests (./run.sh builds everything)" >&2
        exit 1
    fi
    "$BIN/videosim" --camera "Yard wide" >"$DEMO/videosim.log" 2>&1 &
    VIDEO_PID=$!
    if ! wait_for_line "$DEMO/videosim.log" '^ready$' 30; then
        echo "demo: the video simulator did not start:" >&2
        cat "$DEMO/videosim.log" >&2
        exit 1
    fi
    MONIKER="$(sed -n 's/^moniker=//p' "$DEMO/videosim.log")"
    POINTS=""
    # The 25 calibration points of the wide picture (x, y in 0..1), in their fixed order.
    for p in 0.05,0.05 0.95,0.95 0.5,0.5 0.95,0.05 0.05,0.95 0.5,0.05 0.5,0.95 0.05,0.5 0.95,0.5 \
        0.275,0.275 0.275,0.05 0.275,0.5 0.05,0.275 0.5,0.275 0.725,0.275 0.725,0.05 0.725,0.5 \
        0.95,0.275 0.275,0.725 0.275,0.95 0.05,0.725 0.5,0.725 0.725,0.725 0.725,0.95 0.95,0.725; do
        POINTS+="$(LC_ALL=C awk -v p="$p" 'BEGIN { split(p, v, ","); printf "<item type=\"fpoint\" x=\"%.3f\" y=\"%.3f\"/>", 40 + 60 * v[1], 10 + 40 * v[2] }')"
    done
    # Mast shows its own picture (another camera of videosim) and is not calibrated yet.
    MAST_MK="${MONIKER%Yard wide}Mast"
    MAST="<item type=\"controlled\" device=\"Mast\" devicePass=\"\" cam=\"Mast\" mk=\"$MAST_MK\" control=\"0\" moveHome=\"0\" homePreset=\"1\" homeTimeout=\"10\"><detectionMask/><controlling><item type=\"controlling\" name=\"Yard wide\" mk=\"$MONIKER\" use=\"1\" auto=\"0\" calibrationDone=\"0\" controlType=\"0\"><detectionMask type=\"BSTR\"/><lowPriorityMask type=\"BSTR\"/></item></controlling></item>"
    VESK="<vesk type=\"vesk\" on=\"1\" expAuto=\"0\" impAuto=\"1\" expTimeoutSec=\"600\" impTimeoutSec=\"15\"><cams><item type=\"controlled\" device=\"Gate\" devicePass=\"\" cam=\"Gate\" mk=\"\" control=\"1\" moveHome=\"1\" homePreset=\"1\" homeTimeout=\"10\"><detectionMask/><controlling><item type=\"controlling\" name=\"Yard wide\" mk=\"$MONIKER\" use=\"1\" auto=\"1\" calibrationDone=\"1\" controlType=\"1\"><ptzByWide type=\"ptzByWide\"><dst>$POINTS</dst></ptzByWide><detectionMask type=\"BSTR\"/><lowPriorityMask type=\"BSTR\"/></item></controlling></item>$MAST</cams></vesk>"
    cat <<TEXT
Tracking: videosim serves the monitoring camera "Yard wide" on 127.0.0.1:$(sed -n 's/^port=//p' "$DEMO/videosim.log")
(its requests: $DEMO/videosim.log). The client starts with tracking on: the pad's light
is lit, and Gate receives "set pan position" / "set tilt position" frames as the object
crosses the picture. Pan Gate with the pad and tracking stops (the light goes out); 15 s
after the last manual action it starts again. 10 s after its last position frame Gate
recalls its home preset (go to preset 2 below: Pelco counts presets from 1).

Calibration: the Axis dome "Mast" (httpcam on $AXIS_ADDR, which starts at pan 60, tilt 20,
goes to each absolute position it is sent and reports it) is of a type the calibration supports. In
the client choose Monitoring > Calibration..., controlled camera "Mast (Mast)", monitoring
camera "Yard wide", OK: the two pictures and the grid open, and each Farther takes the
dome's reported position for the point the red cross marks.

TEXT
fi

if [ "$MODE" = client ] || [ "$MODE" = tracking ]; then
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "demo: the client QVVeyra needs a display (DISPLAY is not set); the server demo runs alone."
        echo
    else
        # The client's own settings, one file per mode: the demo server, and its
        # announcement listener on loopback only. Written at the first run of the mode and
        # then kept, so what the user changed in the client stays; only the monitoring
        # camera's address (videosim's port differs at every run) is brought up to date.
        # Its registry and runtime folder are the demo's.
        SETTINGS_DIR="$DEMO/$MODE"
        SETTINGS="$SETTINGS_DIR/QVVeyra.xml"
        mkdir -p "$SETTINGS_DIR"
        if [ ! -s "$SETTINGS" ]; then
            cat >"$SETTINGS" <<XML
<?xml version='1.0' encoding='utf-8'?>
<config><net type="net" autoSearch="0" autoSearchPort="$PORT" proxyType="0" proxyAddr=""><bindings><item type="BSTR">127.0.0.1:$BIND_PORT</item></bindings><servers><item type="BSTR">127.0.0.1:$PORT</item></servers></net>$VESK</config>
XML
        elif [ "$MODE" = tracking ] && [ -s "$SETTINGS_DIR/moniker" ]; then
            OLD_MONIKER="$(cat "$SETTINGS_DIR/moniker")"
            OLD_MAST="${OLD_MONIKER%Yard wide}Mast"
            text="$(cat "$SETTINGS")"
            text="${text//"$OLD_MONIKER"/"$MONIKER"}"
            text="${text//"$OLD_MAST"/"$MAST_MK"}"
            printf '%s\n' "$text" >"$SETTINGS.new" && mv "$SETTINGS.new" "$SETTINGS"
        fi
        if [ "$MODE" = tracking ]; then
            printf '%s' "$MONIKER" >"$SETTINGS_DIR/moniker"
        fi
        QV_APPDATA="$SETTINGS_DIR" "$BIN/QVVeyra" -config "$SETTINGS" >"$DEMO/client.log" 2>&1 &
        CLIENT_PID=$!
        echo "The client QVVeyra runs on the display (log: $DEMO/client.log); its pad steers the"
        echo "selected camera. Closing it leaves the server running; Ctrl-C stops everything."
        echo
    fi
fi

tail -n +4 -f "$DEMO/camsim.log" &
TAIL_PID=$!
# Ctrl-C reaches the server too; it then ends by itself with status 0.
status=0
wait "$SERVER_PID" || status=$?
SERVER_PID=""
if [ "$status" -eq 0 ]; then
    echo
    echo "demo: stopped"
    exit 0
fi
echo "demo: the server ended with status $status:" >&2
tail -n 5 "$DEMO/server.log" >&2
exit 1
