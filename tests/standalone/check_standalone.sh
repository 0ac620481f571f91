#!/usr/bin/env bash
# Starts the stand-alone application on a virtual display with no sound card, waits for its window
# "Surrgarten", asks it to close like a window manager would, and expects a clean exit (code 0) soon after.
#   check_standalone.sh APPLICATION X11_WINDOW_TOOL
set -uo pipefail

app=$1
tool=$2
title=Surrgarten

if [ "${SG_INSIDE_XVFB:-}" != 1 ]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/install-deps.sh installs it)"; exit 1; }
    home=$(mktemp -d)
    trap 'rm -rf "$home"' EXIT
    # A private home keeps the user's own settings file out of it and starts from a clean one.
    # A random first display number keeps parallel runs on one machine from racing for the same display.
    HOME=$home XDG_CONFIG_HOME=$home/.config SG_INSIDE_XVFB=1 \
        xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1920x1200x24 -nolisten tcp -noreset" "$0" "$app" "$tool"
    exit $?
fi

# Xvfb runs with -noreset, or these would vanish again when the tool disconnects.
"$tool" atoms || { echo "FAIL: no virtual display"; exit 1; }
"$app" >"$HOME/app.log" 2>&1 &
pid=$!

fail() {
    echo "FAIL: $1"
    kill -KILL "$pid" 2>/dev/null
    echo "--- application output ---"
    cat "$HOME/app.log"
    exit 1
}

for _ in $(seq 1 300); do
    "$tool" find "$title" && break
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "the application ended before its window appeared (code $?)"; }
    sleep 0.1
done
"$tool" find "$title" || fail "no window \"$title\" within 30 s"
echo "window \"$title\" is up"

sleep 1 # let it settle, as a user would not close it in the same instant
"$tool" close "$title" || fail "could not send the close request"

# Generous for a loaded CI machine; a healthy application needs well under a second.
for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running 20 s after the close request"
wait "$pid"
code=$?
[ "$code" -eq 0 ] || fail "exit code $code after the close request"
# Closing saves the instrument's state into the application's settings file.
settings=$(find "$HOME" -name 'Surrgarten.settings' | head -n 1)
[ -n "$settings" ] && grep -q 'filterState' "$settings" || fail "no saved state in the settings file after closing"
echo "closed cleanly, state saved in $settings"
