#!/usr/bin/env bash
# Starts the stand-alone application on a virtual display with no sound card, waits for its window
# "Surrgarten", asks it to close like a window manager would, and expects a clean exit (code 0) soon after;
# then does it again under a file size limit, where the settings file from before must stay as it was.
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

fail() {
    echo "FAIL: $1"
    kill -KILL "$pid" 2>/dev/null
    echo "--- application output ---"
    cat "$HOME/app.log"
    exit 1
}

# Starts the command given, waits for the window, closes it as a window manager would, and expects a clean
# exit (code 0) soon after.
run_and_close() {
    "$@" >"$HOME/app.log" 2>&1 &
    pid=$!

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
}

run_and_close "$app"
# Closing saves the instrument's state into the application's settings file.
settings=$(find "$HOME" -name 'Surrgarten.settings' | head -n 1)
[ -n "$settings" ] && grep -q 'filterState' "$settings" || fail "no saved state in the settings file after closing"
echo "closed cleanly, state saved in $settings"

# Closing again on a full disk: the settings file from before must stay whole. Without the window's place in
# it there is something to save; a file size limit of half the file makes the write come back short, as a
# full disk does. The limit also sends a signal that ends a process by default: the application ignores it
# itself, so it must still exit cleanly.
sed -i '/name="windowX"/d' "$settings"
cp "$settings" "$HOME/settings.before"
limit=$(( $(stat -c %s "$settings") / 2 ))
run_and_close prlimit --fsize="$limit" "$app"
cmp -s "$settings" "$HOME/settings.before" \
    || fail "closing on a full disk changed the settings file ($(stat -c %s "$settings") bytes, were $(stat -c %s "$HOME/settings.before"))"
echo "closed cleanly on a full disk, settings file unchanged"
