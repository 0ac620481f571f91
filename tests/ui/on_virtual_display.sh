#!/usr/bin/env bash
# Runs a test program on a virtual display of its own, for the user-interface tests that open real windows.
#   on_virtual_display.sh X11_WINDOW_TOOL PROGRAM [ARGUMENTS...]
set -uo pipefail

if [ "${SG_INSIDE_XVFB:-}" != 1 ]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/install-deps.sh installs it)"; exit 1; }
    # A random first display number keeps parallel runs on one machine from racing for the same display.
    SG_INSIDE_XVFB=1 exec xvfb-run -a -n $((1000 + RANDOM % 800)) \
        -s "-screen 0 1920x1200x24 -nolisten tcp -noreset" "$0" "$@"
fi

tool=$1
shift
# JUCE looks the window manager's atoms up without making them, and a bare Xvfb has none; Xvfb runs with
# -noreset, or they would vanish again when the tool disconnects.
"$tool" atoms || { echo "FAIL: no virtual display"; exit 1; }
exec "$@"
