#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Idempotent and quiet; runs apt-get update only when something is missing.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config git ccache
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    clang libclang-rt-14-dev
    libxml2-dev libxslt1-dev libtinyxml-dev libboost-dev libalglib-dev
    libturbojpeg0-dev libcrypt-dev libcurl4-openssl-dev libssl-dev
    qt6-base-dev qt6-declarative-dev libgl-dev libsdl2-dev
    ffmpeg fonts-dejavu-core locales netcat-openbsd
    microsocks dante-server tinyproxy   # real proxies for the socket protocol tests
    libx11-dev libxtst-dev xvfb   # hot keys on X11 and their tests under a private X server
    libxi-dev   # raw mouse buttons (XInput 2)
    xdotool imagemagick   # trying the GUI tools under Xvfb: typed input and screenshots
    openbox   # a click-to-focus window manager for the first click under a real one
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq >/dev/null
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Tests prove locale independence under a decimal-comma locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    echo "setup: generating de_DE.UTF-8"
    if [ -f /etc/locale.gen ]; then
        $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
        grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
        $SUDO locale-gen >/dev/null
    else
        $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
    fi
fi
