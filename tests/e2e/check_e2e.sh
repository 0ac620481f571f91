#!/usr/bin/env bash
# The instrument as a person uses it: starts the stand-alone application on a virtual display with a fresh
# home folder, drives it with real X mouse and keyboard events (xdotool) and checks what is on the screen
# (colours where panels, cables and menus should be, ink where texts should be) and in the files it writes
# (patch files, the settings file with the saved state).
#   check_e2e.sh APPLICATION X11_WINDOW_TOOL SCREEN_PROBE OUTPUT_FOLDER
# Every step leaves a screenshot in OUTPUT_FOLDER (NN-name.png); a failure that stops the run leaves
# FAILED.png and the patch files beside them, a fault the run can go past PROBLEM-N.png.
# The steps run without a sound card; the last start gives ALSA a null device, so the audio callback runs
# and the output meters can move.
#
# Geometry: the editor's layout and the rack geometry are fixed, so click points are computed from the
# editor's top-left corner on the screen, found by its 3-pixel colour bar that starts in sun yellow.
set -uo pipefail

app=$1
tool=$2
probe=$3
out=$4

if [ "${SG_INSIDE_XVFB:-}" != 1 ]; then
    for c in xvfb-run xdotool import compare; do
        command -v $c >/dev/null || { echo "$c is missing (scripts/install-deps.sh installs it)"; exit 1; }
    done
    home=$(mktemp -d)
    trap 'rm -rf "$home"' EXIT
    mkdir -p "$out"
    rm -rf "$out"/*.png "$out/patch-files"
    # A random first display number keeps parallel runs on one machine from racing for the same display.
    HOME=$home XDG_CONFIG_HOME=$home/.config SG_INSIDE_XVFB=1 \
        xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1920x1200x24 -nolisten tcp -noreset" \
        "$0" "$app" "$tool" "$probe" "$out"
    exit $?
fi

# SG_E2E_TRACE=1 traces every command with its time, to see where a slow or failing run spends it.
[ -n "${SG_E2E_TRACE:-}" ] && { PS4='+ $EPOCHREALTIME '; set -x; }
title=Surrgarten
pid=
ox=0 oy=0     # the editor's top-left corner on the screen
ew=1440 eh=900 # the editor's size
zoom=0        # the rack's zoom

# ---------------------------------------------------------------------------------------------------------
# Running the application

# The file dialogs must be JUCE's own whatever the machine has installed: the application gets a PATH on
# which "which" finds neither zenity nor kdialog.
mkdir -p "$HOME/no-dialogs"
ln -sf "$(command -v which)" "$HOME/no-dialogs/which"

fail() {
    echo "FAIL: $*"
    import -window root "$out/FAILED.png" 2>/dev/null && echo "screen at the failure: $out/FAILED.png"
    cp -r "$HOME/Documents/Surrgarten" "$out/patch-files" 2>/dev/null && echo "patch files in $out/patch-files"
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    echo "--- application output ---"
    cat "$HOME/app.log" 2>/dev/null
    exit 1
}

# A fault that leaves the flow intact (a wrong colour, a missing text) is counted and the run goes on, so one
# run shows them all; the run fails at its end.
# Faults already reported and not yet mended are listed here by the start of their message: they are shown
# but do not fail the run. Take an entry out once its fault is mended (the run says when it no longer
# sees one).
known_faults=(
)
known_seen=()
problems=0
problem() {
    local known
    for known in "${known_faults[@]}"; do
        if [[ "$*" == "$known"* ]]; then
            echo "KNOWN FAULT (reported, not failing the run): $*"
            known_seen+=("$known")
            return 0
        fi
    done
    problems=$((problems + 1))
    echo "FAIL: $*"
    import -window root "$out/PROBLEM-$problems.png" 2>/dev/null && echo "  screen: $out/PROBLEM-$problems.png"
}

report_known_faults() {
    local known seen
    for known in "${known_faults[@]}"; do
        seen=0
        for s in "${known_seen[@]}"; do [ "$s" = "$known" ] && seen=1; done
        [ $seen = 1 ] || echo "NOTE: the known fault \"$known\" no longer shows: take it out of known_faults"
    done
}

# Polls a command until it succeeds or the seconds run out; conditions, not sleeps, make the pace.
wait_until() {
    local seconds=$1
    shift
    local end=$((SECONDS + seconds))
    while ! "$@"; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
    return 0
}

# Moves the pointer to a screen point and waits until it is there (xdotool's own wait never ends when the
# pointer is there already).
move_to() {
    local here
    here=$(xdotool getmouselocation | sed 's/^x:\([0-9]*\) y:\([0-9]*\).*/\1 \2/')
    [ "$here" = "$1 $2" ] || xdotool mousemove --sync "$1" "$2"
}

# screenshot NAME [stay]: the pointer goes to the screen's corner first (no hover effects in the picture),
# unless it must stay where it is (over an open menu).
screenshot() {
    [ "${2:-}" = stay ] || move_to 1910 1190
    sleep 0.3
    import -window root "$out/$1.png" || fail "could not save the screenshot $1"
    echo "  screenshot $out/$1.png"
}

editor_visible() {
    local found
    found=$("$probe" bar 0 0 1920 1200 ffcf3f 6 3) || return 1
    read -r ox oy <<<"$found"
    # The bar runs from sun yellow on the left to soft blue at the editor's right edge.
    [ "$(share $((ox + ew - 3)) "$oy" 2 3 2aa7ff 24)" = 1.0000 ]
}

start_app() {
    "$tool" find "$title" && fail "a window \"$title\" is still open before the start"
    PATH=$HOME/no-dialogs "$app" >>"$HOME/app.log" 2>&1 &
    pid=$!
    wait_until 30 "$tool" find "$title" || fail "no window \"$title\" within 30 s"
    wait_until 20 editor_visible || fail "no editor of ${ew} x ${eh} (its colour bar) within 20 s of the window"
    echo "  editor at $ox,$oy, ${ew} x ${eh}"
    xdotool search --name "^$title\$" | head -n 1 | xargs -r xdotool windowfocus 2>/dev/null
}

wait_exit() {
    wait_until 20 bash -c "! kill -0 $pid 2>/dev/null" || fail "still running 20 s after the close request"
    wait "$pid"
    local code=$?
    pid=
    [ "$code" -eq 0 ] || fail "exit code $code after closing the window"
}

# The close button that JUCE draws at the right end of its own title bar, a dark red cross.
click_title_close() {
    local x y width height
    read -r x y width height <<<"$(window_geometry "$title")"
    local barHeight=$((oy - y))
    [ $barHeight -gt 8 ] || fail "no title bar above the editor (window top $y, editor top $oy)"
    local cross
    # Brighter in the active window, dimmer in an inactive one.
    cross=$("$probe" find $((x + width - 80)) "$y" 80 "$barHeight" 9a131d 24) \
        || cross=$("$probe" find $((x + width - 80)) "$y" 80 "$barHeight" 6b1f27 16) \
        || fail "no close button (a red cross) at the right end of the title bar"
    read -r cx cy <<<"$cross"
    move_to $((cx + 4)) $((cy + 4))
    xdotool click 1
}

# ---------------------------------------------------------------------------------------------------------
# Reading the screen

share() { "$probe" colour "$1" "$2" "$3" "$4" "$5" "$6"; }
ink() { "$probe" ink "$1" "$2" "$3" "$4"; }
ge() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 >= b + 0) }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 <= b + 0) }'; }
calc() { awk "BEGIN { v = $1; printf \"%d\", (v < 0 ? v - 0.5 : v + 0.5) }"; }

colour_at_least() { ge "$(share "$1" "$2" "$3" "$4" "$5" "$6")" "$7"; }
colour_at_most() { le "$(share "$1" "$2" "$3" "$4" "$5" "$6")" "$7"; }
ink_at_least() { ge "$(ink "$1" "$2" "$3" "$4")" "$5"; }

# expect_colour WHAT X Y W H RRGGBB TOLERANCE MIN_SHARE (editor coordinates); waits up to 5 s for it.
expect_colour() {
    local what=$1 x=$(($2 + ox)) y=$(($3 + oy))
    wait_until 5 colour_at_least "$x" "$y" "$4" "$5" "$6" "$7" "$8" \
        || problem "$what: share of #$6 in ($2, $3, $4 x $5) is $(share "$x" "$y" "$4" "$5" "$6" "$7"), wanted at least $8"
}

expect_no_colour() {
    local what=$1 x=$(($2 + ox)) y=$(($3 + oy))
    wait_until 5 colour_at_most "$x" "$y" "$4" "$5" "$6" "$7" "$8" \
        || problem "$what: share of #$6 in ($2, $3, $4 x $5) is $(share "$x" "$y" "$4" "$5" "$6" "$7"), wanted at most $8"
}

# A text area must hold ink: a missing font draws nothing.
expect_ink() {
    local what=$1 x=$(($2 + ox)) y=$(($3 + oy))
    wait_until 5 ink_at_least "$x" "$y" "$4" "$5" "${6:-0.03}" \
        || problem "$what: no text in ($2, $3, $4 x $5) (ink $(ink "$x" "$y" "$4" "$5"))"
}

# expect_same_look WHAT SHOT1 SHOT2 X Y W H MAX: the same area (editor coordinates) of two screenshots
# differs in at most MAX pixels (beyond a small colour tolerance).
expect_same_look() {
    local what=$1 area="$6x$7+$(($4 + ox))+$(($5 + oy))" different
    different=$(compare -metric AE -fuzz 8% "$out/$2.png[$area]" "$out/$3.png[$area]" null: 2>&1)
    [ "${different%%.*}" -le "$8" ] 2>/dev/null \
        || problem "$what: $different pixels of ($4, $5, $6 x $7) differ between $2.png and $3.png"
}

# ---------------------------------------------------------------------------------------------------------
# The editor's layout and the rack geometry

# The header's patch strip and zoom slider hang off x0 = width - 6 * 112.
x0() { echo $((ew - 672)); }
rack_w() { echo $((ew - 32)); }
rack_h() { echo $((eh - 246)); }

# Rack content (unzoomed pixels) to editor coordinates, the rack scrolled to its origin.
rx() { calc "16 + ($1) * $zoom"; }
ry() { calc "112 + ($1) * $zoom"; }
row_top() { echo $(($1 * 392 + 8)); }

# The zoom the rack chooses for itself from its height until the user sets one.
auto_zoom() {
    awk -v h="$(rack_h)" 'BEGIN { z = (h - 14) / 792; if (z < 0.5) z = 0.5; if (z > 1.25) z = 1.25; print z }'
}

# Centre of a module panel's jack in panel coordinates: jack_local WIDTH INPUTS OUTPUTS output|input PORT.
jack_local() {
    local w=$1 nIn=$2 nOut=$3 kind=$4 p=$5
    local per=$(((w - 8) / 42))
    [ $per -lt 1 ] && per=1
    local bottom=374 areaY n
    local rowsOut=$(((nOut + per - 1) / per))
    if [ "$kind" = output ]; then
        areaY=$((bottom - 46 * rowsOut - 4))
        n=$nOut
    else
        [ $nOut -gt 0 ] && bottom=$((bottom - 46 * rowsOut - 8))
        areaY=$((bottom - 46 * ((nIn + per - 1) / per) - 4))
        n=$nIn
    fi
    local aw=$((w - 8))
    local m=$((per < n ? per : n))
    local pitch=$((aw / m))
    [ $pitch -gt 56 ] && pitch=56
    local r=$((p / per))
    local k=$((n - r * per))
    [ $k -gt $per ] && k=$per
    local pad=$(((aw - k * pitch) / 2))
    local xx=$((4 + (p % per) * pitch + pad))
    echo "$((xx + pitch / 2)) $((areaY + 30 + 46 * r))"
}

# Editor coordinates of a jack of a module at content (X, ROW): jack_at X ROW WIDTH INPUTS OUTPUTS KIND PORT.
jack_at() {
    local lx ly
    read -r lx ly <<<"$(jack_local "$3" "$4" "$5" "$6" "$7")"
    echo "$(rx "$1 + $lx") $(ry "$(row_top "$2") + $ly")"
}

# Mixer jacks have their own places: input s at (8 + 45 s + 22, 334).
mixer_input_at() { echo "$(rx "$1 + 30 + 45 * $3") $(ry "$(row_top "$2") + 334")"; }

# The output panel's L and R jacks, at the rack's right edge, unzoomed.
output_jack_at() {
    local px=$((16 + $(rack_w) - 176))
    if [ "$1" = l ]; then echo "$((px + 50)) $((112 + $(rack_h) - 47))"; else echo "$((px + 126)) $((112 + $(rack_h) - 47))"; fi
}

# A point of a drawn cable from A to B (editor coordinates) at parameter T: the curve sags by
# min(0.28 |B - A| + 18 zoom, 160 zoom) at both control points, less where it would hang below the view's
# bottom edge (shadow included) while both ends lie above it.
cable_point() {
    awk -v ax="$1" -v ay="$2" -v bx="$3" -v by="$4" -v z="$zoom" -v t="$5" -v vb=$((112 + $(rack_h) - 10)) 'BEGIN {
        dx = bx - ax; dy = by - ay; d = sqrt(dx * dx + dy * dy);
        sag = d * 0.28 + 18 * z; if (sag > 160 * z) sag = 160 * z;
        if (ay < vb && by < vb) {
            th = 5 * z; if (th < 2.5) th = 2.5;
            low = vb - (th + 2) / 2 - 2.5 * z; if (ay > low) low = ay; if (by > low) low = by;
            for (i = 1; i < 64; i++) {
                s = i / 64; r = 1 - s;
                sy = r*r*r*ay + 3*r*r*s*(ay + 0.25 * dy) + 3*r*s*s*(ay + 0.75 * dy) + s*s*s*by;
                room = (low - sy) / (3 * s * r); if (room < sag) sag = room;
            }
            if (sag < 0) sag = 0;
        }
        c1x = ax + 0.25 * dx; c1y = ay + 0.25 * dy + sag; c2x = ax + 0.75 * dx; c2y = ay + 0.75 * dy + sag;
        u = 1 - t;
        x = u*u*u*ax + 3*u*u*t*c1x + 3*u*t*t*c2x + t*t*t*bx;
        y = u*u*u*ay + 3*u*u*t*c1y + 3*u*t*t*c2y + t*t*t*by;
        printf "%d %d\n", x + 0.5, y + 0.5 }'
}

# Points along a cable's curve that the rack shows (above its bottom edge and scroll bar), as
# "X Y" lines; a cable to a jack below the view leaves it.
visible_cable_points() {
    local t px py bottom=$((112 + $(rack_h) - 14))
    for t in $(awk -v m="${5:-0.8}" 'BEGIN { for (i = 1; i <= m * 10 + 0.01; i++) printf "0.%d ", i }'); do
        read -r px py <<<"$(cable_point $1 $2 $3 $4 $t)"
        [ "$py" -gt 114 ] && [ "$py" -lt "$bottom" ] && echo "$px $py"
    done
}

# expect_cable WHAT A B COLOUR: the cable's colour shows along its visible curve (at least three points).
expect_cable() {
    local what=$1 a=$2 b=$3 colour=$4 points px py
    points=$(visible_cable_points $a $b)
    [ "$(echo "$points" | grep -c .)" -ge 3 ] || fail "$what: the test's cable runs out of sight"
    while read -r px py; do
        expect_colour "$what (at $px, $py)" $((px - 6)) $((py - 6)) 13 13 "$colour" 48 0.04
    done <<<"$points"
}

expect_no_cable() {
    local what=$1 a=$2 b=$3 colour=$4 points px py
    points=$(visible_cable_points $a $b 0.6)
    while read -r px py; do
        expect_no_colour "$what (at $px, $py)" $((px - 6)) $((py - 6)) 13 13 "$colour" 48 0.0
    done <<<"$points"
}

# A module panel shows where the rack geometry puts it: its category colour along the strip on its top
# edge, its name in the title, and no strip colour just above it.
# expect_panel WHAT X ROW WIDTH COLOUR
expect_panel() {
    local what=$1 x=$2 row=$3 w=$4 colour=$5
    local top
    top=$(row_top "$row")
    local left right stripY
    left=$(rx "$x + 12")
    right=$(rx "$x + $w - 12")
    stripY=$(calc "112 + ($top + 2.5) * $zoom - 0.5")
    expect_colour "$what: its category strip" "$left" "$stripY" $((right - left)) 1 "$colour" 40 0.6
    expect_no_colour "$what: nothing of its colour above it" "$left" "$(calc "112 + ($top - 9) * $zoom")" \
        $((right - left)) 2 "$colour" 40 0.1
    local ty th
    ty=$(ry "$top + 8")
    th=$(calc "16 * $zoom")
    expect_ink "$what: its title" "$(rx "$x + 22")" "$ty" "$(calc "($w - 44) * $zoom")" "$th"
}

expect_no_panel() {
    local what=$1 x=$2 row=$3 w=$4 colour=$5
    local left right
    left=$(rx "$x + 12")
    right=$(rx "$x + $w - 12")
    expect_no_colour "$what" "$left" "$(calc "112 + ($(row_top "$row") + 2.5) * $zoom - 0.5")" \
        $((right - left)) 1 "$colour" 40 0.1
}

# ---------------------------------------------------------------------------------------------------------
# Acting like a person

click_at() {
    move_to $(($1 + ox)) $(($2 + oy))
    xdotool click "${3:-1}"
}

double_click_at() {
    move_to $(($1 + ox)) $(($2 + oy))
    xdotool click --repeat 2 --delay 90 1
}

# Presses at A, moves there in steps as a hand does, releases at B (editor coordinates).
drag() {
    local ax=$(($1 + ox)) ay=$(($2 + oy)) bx=$(($3 + ox)) by=$(($4 + oy)) i
    move_to $ax $ay
    xdotool mousedown 1
    for i in 1 2 3 4 5 6 7 8 9 10 11 12; do
        move_to $((ax + (bx - ax) * i / 12)) $((ay + (by - ay) * i / 12))
        sleep 0.03
    done
    sleep 0.1
    xdotool mouseup 1
}

# The geometry of the newest visible pop-up menu, "X Y W H", or nothing.
menu_window() {
    local ids id
    ids=$(xdotool search --onlyvisible --name '^menu$' 2>/dev/null) || return 1
    id=$(echo "$ids" | tail -n 1)
    xdotool getwindowgeometry --shell "$id" | awk -F= '/^(X|Y|WIDTH|HEIGHT)=/ { printf "%s ", $2 } END { print "" }'
}

menu_count() { xdotool search --onlyvisible --name '^menu$' 2>/dev/null | wc -l; }
menus_at_least() { [ "$(menu_count)" -ge "$1" ]; }
menus_at_most() { [ "$(menu_count)" -le "$1" ]; }

# The text lines of the newest menu, one "FROM TO" per line (screen rows); separators are too thin to count.
menu_lines() {
    local mx my mw mh
    read -r mx my mw mh <<<"$(menu_window)"
    "$probe" spans rows $((mx + 4)) $((my + 3)) $((mw - 8)) $((mh - 6)) 2 | awk '$2 - $1 >= 5'
}

menu_shows_lines() { [ "$(menu_lines | wc -l)" -eq "$1" ]; }

# Waits for a pop-up menu to appear (the COUNT-th one open at once), checks it in the house look with
# LINES lines of text (the first, a section header, in HEADER_COLOUR when given), and clicks line INDEX
# (1-based); with "hover" only moves there (to open a submenu).
choose_from_menu() {
    local what=$1 count=$2 lines=$3 index=$4 action=${5:-click} header=${6:-}
    wait_until 5 menus_at_least "$count" || fail "$what: no menu opened"
    wait_until 5 menu_shows_lines "$lines" || fail "$what: the menu shows $(menu_lines | wc -l) lines of text, wanted $lines"
    local mx my mw mh
    read -r mx my mw mh <<<"$(menu_window)"
    ge "$("$probe" colour $((mx + 2)) $((my + 2)) $((mw - 4)) $((mh - 4)) 0a2147 10)" 0.5 \
        || problem "$what: the menu is not in the house navy"
    local from to
    if [ -n "$header" ]; then
        read -r from to <<<"$(menu_lines | head -n 1)"
        ge "$(share "$mx" "$from" "$mw" $((to - from)) "$header" 60)" 0.02 \
            || problem "$what: its header is not in #$header"
    fi
    read -r from to <<<"$(menu_lines | sed -n "${index}p")"
    move_to $((mx + mw / 3)) $(((from + to) / 2))
    sleep 0.2
    [ "$action" = click ] && xdotool click 1
    return 0
}

# The geometry of a top-level window with this exact name, "X Y W H".
window_geometry() {
    local id pattern
    pattern=$(printf '%s' "$1" | sed 's/[][\.*^$?+(){}|]/\\&/g')
    id=$(xdotool search --onlyvisible --name "^$pattern\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] || return 1
    xdotool getwindowgeometry --shell "$id" | awk -F= '/^(X|Y|WIDTH|HEIGHT)=/ { printf "%s ", $2 } END { print "" }'
}

window_open() { window_geometry "$1" >/dev/null; }
window_closed() { ! window_geometry "$1" >/dev/null; }

# Clicks the button of a dialog window whose label is the Nth word group from the left on its button row.
# The buttons sit along the window's bottom; their words are found as ink in that row.
# dialog_buttons NAME: "Y X1 X2" for each button label on the window's bottom text row.
dialog_buttons() {
    local wx wy ww wh row from to
    read -r wx wy ww wh <<<"$(window_geometry "$1")"
    [ -n "$wh" ] || return 0
    row=$("$probe" spans rows $((wx + 4)) $((wy + wh - 60)) $((ww - 8)) 56 3 | awk '$2 - $1 >= 6' | tail -n 1)
    [ -n "$row" ] || return 0
    read -r from to <<<"$row"
    "$probe" spans cols $((wx + 4)) "$from" $((ww - 8)) $((to - from)) 12 | awk -v y=$(((from + to) / 2)) '{ print y, $1, $2 }'
}

dialog_shows_buttons() { [ "$(dialog_buttons "$1" | grep -c .)" -eq "$2" ]; }

click_dialog_button() {
    local name=$1 index=$2 wanted=$3
    wait_until 5 dialog_shows_buttons "$name" "$wanted" \
        || fail "dialog \"$name\": $(dialog_buttons "$name" | grep -c .) buttons with text, wanted $wanted"
    local y x1 x2
    read -r y x1 x2 <<<"$(dialog_buttons "$name" | sed -n "${index}p")"
    move_to $(((x1 + x2) / 2)) "$y"
    xdotool click 1
}

file_name_row() {
    local wx wy ww wh row
    read -r wx wy ww wh <<<"$(window_geometry "$1")"
    [ -n "$wh" ] || return 1
    row=$("$probe" spans rows $((wx + 12)) $((wy + 40)) 36 $((wh - 90)) 3 | awk '$2 - $1 >= 6' | tail -n 1)
    [ -n "$row" ] && echo "$row"
}

# JUCE's own file dialog: the file name box is the last text line above the button row on the left
# ("file:" and the name). Clicking into it selects its text, so typing replaces it; Return confirms.
file_dialog() {
    local name=$1 fileName=$2
    wait_until 10 window_open "$name" || fail "no file dialog \"$name\""
    wait_until 5 file_name_row "$name" >/dev/null || fail "file dialog \"$name\": no file name row"
    local wx wy ww wh from to
    read -r wx wy ww wh <<<"$(window_geometry "$name")"
    read -r from to <<<"$(file_name_row "$name")"
    move_to $((wx + ww / 2)) $(((from + to) / 2))
    xdotool click 1
    sleep 0.2
    xdotool key ctrl+a
    xdotool type --delay 20 "$fileName"
    xdotool key Return
    wait_until 10 window_closed "$name" || fail "the file dialog \"$name\" did not close after Return"
}

# ---------------------------------------------------------------------------------------------------------
# Factory patch 1 as the rack shows it: "kind x row width colour" for each module. The mixer shows two
# strips (one patched input and one free).
yellow=ffcf3f orange=ff7a2a blue=2aa7ff pink=ff8fb0 mint=4fd1a5 violet=b18cff red=ff5a5a
factory_panels="vco 0 0 225 $yellow
vco 225 0 225 $yellow
xfade 450 0 120 $violet
vcf 570 0 180 $blue
adsr 750 0 180 $pink
adsr 930 0 180 $pink
vca 1110 0 105 $violet
mixer 0 1 180 $violet
delay 180 1 180 $orange
reverb 360 1 180 $orange"

expect_panels() {
    local kind x row w colour
    while read -r kind x row w colour; do
        [ -n "$kind" ] && expect_panel "panel $kind at ($x, row $row)" "$x" "$row" "$w" "$colour"
    done <<<"$1"
}

expect_output_panel() {
    local px=$((16 + $(rack_w) - 176)) h
    h=$(rack_h)
    expect_colour "output panel: its accent strip" $((px + 4)) 114 40 2 "$yellow" 40 0.5
    expect_colour "output panel: its body" $((px + 10)) $((112 + 44)) 150 6 234678 24 0.3
    expect_ink "output panel: \"AUSGANG\"" "$px" $((112 + 10)) 176 20
    expect_ink "output panel: \"Lautstärke\"" "$px" $((112 + 46)) 176 16
    expect_ink "output panel: \"SPIELEN\" and its hint" "$px" $((112 + h - 222)) 176 80
    expect_ink "output panel: \"STEREO-EINGANG\"" $((px + 10)) $((112 + h - 106)) 156 24
}

# The header: its colour bar, the word mark, the labels and the buttons all hold their texts.
expect_header() {
    local x
    x=$(x0)
    expect_colour "header: the colour bar" 0 0 40 3 "$yellow" 40 0.9
    expect_ink "header: the word mark" 122 12 260 48
    expect_ink "header: \"MODULE\"" $((x - 104)) 10 80 28
    expect_ink "header: \"PATCH\"" $((x - 104)) 44 80 28
    local i
    for i in 0 1 2 3 4 5; do
        expect_ink "header: category button $((i + 1))" $((x - 18 + 112 * i + 8)) 14 96 20
    done
    expect_ink "header: \"Vorlagen ▾\"" $((x - 10)) 48 102 20
    expect_ink "header: \"Öffnen …\"" $((x + 108)) 48 88 20
    expect_ink "header: \"Sichern …\"" $((x + 212)) 48 88 20
    expect_ink "header: \"STIMMEN\"" $((x + 314)) 44 74 28
    expect_ink "header: the voice count" $((x + 396)) 48 40 20
    expect_ink "header: \"ZOOM\"" $((x + 454)) 44 52 28
    expect_ink "header: the hint" $((x - 218)) 78 $((672 + 200)) 20 0.02
    expect_colour "keyboard: white keys" 30 $((eh - 40)) $((ew - 60)) 10 f4f8ff 16 0.6
    expect_ink "keyboard: the C labels" 16 $((eh - 36)) $((ew - 32)) 20 0.002
}

# ---------------------------------------------------------------------------------------------------------
# The patch files

docs=$HOME/Documents/Surrgarten

# The patch in a file, one element a line: each module with its parameters, then each cable.
patch_summary() {
    tr -d '\r' <"$1" | tr '\n' ' ' | sed 's/>[[:space:]]*</>\n</g' | grep -E '^<(MODULE|PARAM|CABLE) ' \
        | sed 's/[[:space:]]*\/\?>[[:space:]]*$//'
}

# "Sichern …" in the header, the dialog answered with the name of the patch file $1 (in $docs); returns once
# the file is written.
save_as() {
    click_at $(($(x0) + 260)) 58
    file_dialog "Patch sichern" "$(basename "$1" .surrgarten)"
    wait_until 5 test -s "$1" || fail "no file $1 after saving"
}

# The processor's state as the settings file keeps it: "SIZE." and JUCE's own base64 (six bits a character
# from ".A-Za-z0-9+", least significant first) of a binary block: 8 bytes of header, then the XML text.
saved_state() {
    grep -o 'name="filterState" val="[^"]*"' "$1" | sed 's/.*val="//; s/"$//' | LC_ALL=C awk '{
        table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        dot = index($0, "."); size = substr($0, 1, dot - 1) + 0; text = substr($0, dot + 1);
        acc = 0; bits = 0; n = 0; scale = 1;
        for (i = 1; i <= length(text) && n < size; i++) {
            acc += (index(table, substr(text, i, 1)) - 1) * scale; scale *= 64; bits += 6;
            while (bits >= 8 && n < size) {
                b = acc % 256; acc = int(acc / 256); scale /= 256; bits -= 8; n++;
                if (n > 8 && b != 0) printf "%c", b;
            }
        }
    }'
}

count_in() { patch_summary "$1" | grep -c "^<$2 " || true; }

# ---------------------------------------------------------------------------------------------------------
"$tool" atoms || { echo "FAIL: no virtual display"; exit 1; }

step() { echo "$* ($SECONDS s)"; }

step "1. The window opens at 1440 x 900 with factory patch 1"
start_app
zoom=$(auto_zoom)
expect_header
expect_panels "$factory_panels"
expect_output_panel
# Three cables of the patch: saw to crossfader A (colour 0), crossfader to filter (colour 2), the reverb's
# left output to the output panel's L (colour 4).
saw1=$(jack_at 0 0 225 4 5 output 2)
xfadeA=$(jack_at 450 0 120 3 1 input 0)
xfadeOut=$(jack_at 450 0 120 3 1 output 0)
vcfIn=$(jack_at 570 0 180 4 4 input 0)
expect_cable "cable saw to crossfader" "$saw1" "$xfadeA" "$yellow"
expect_cable "cable crossfader to filter" "$xfadeOut" "$vcfIn" "$blue"
# The reverb's outputs to L / MONO and R hang above the horizontal scroll bar all the way to their plugs
# (where they meet along the view's bottom edge, R's cable lies over L's).
expect_cable "cable reverb R to the output panel" "$(jack_at 360 1 180 2 2 output 1)" "$(output_jack_at r)" "$violet"
read -r px py <<<"$(cable_point $(jack_at 360 1 180 2 2 output 0) $(output_jack_at l) 0.96)"
expect_colour "cable reverb L to the output panel" $((px - 6)) $((py - 6)) 13 13 "$mint" 48 0.04
screenshot 01-factory-patch
# The whole window alone, as the README shows it.
read -r wx wy ww wh <<<"$(window_geometry "$title")"
import -window root -crop "${ww}x${wh}+${wx}+${wy}" +repage "$out/window-factory-patch-1.png" \
    || fail "could not take the window's picture"

step "2. A double click on empty rack opens the add menu; \"Oszillator\" lands at the clicked point"
double_click_at "$(rx 1240)" "$(ry 200)"
# "Modul hinzufügen", then the six categories.
choose_from_menu "add menu" 1 7 2 hover "$yellow"
choose_from_menu "\"Klangquellen\" submenu" 2 3 1 hover
screenshot 02-add-menu stay
xdotool click 1
wait_until 5 menus_at_most 0 || fail "the add menu stayed open after the choice"
# Snapped to the 15-pixel grid: 1240 / 15 rounds to 1245; row 0, right of the VCA.
expect_panel "the new oscillator at (1245, row 0)" 1245 0 225 "$yellow"
screenshot 02-oscillator-added

step "3. A cable from the oscillator to the mixer's free input: the mixer grows a strip"
saw2=$(jack_at 1245 0 225 4 5 output 2)
in2=$(mixer_input_at 0 1 1)
drag $saw2 $in2
# A new cable takes the next colour: thirteen cables came with the patch, so colour 13 mod 7 = 6, red.
expect_cable "the new cable" "$saw2" "$in2" "$red"
# Three strips make the mixer 225 wide: the delay (pushed right) and the reverb keep clear of it.
expect_panel "the mixer with three strips" 0 1 225 "$violet"
expect_ink "the mixer's third channel number" "$(rx 98)" "$(ry "400 + 32")" "$(calc "45 * $zoom")" 12 0.01
expect_panel "the delay pushed right" 225 1 180 "$orange"
screenshot 03-cable-to-mixer

step "4. Clearing with a pop-up click, a plain click that keeps its cable, the close cross"
read -r sx sy <<<"$saw2"
click_at "$sx" "$sy" 3
expect_no_cable "the cleared cable" "$saw2" "$in2" "$red"
expect_no_colour "the mixer's third strip gone" "$(rx 185)" "$(calc "112 + 402.5 * $zoom - 0.5")" \
    "$(calc "35 * $zoom")" 1 "$violet" 40 0.1
read -r vx vy <<<"$vcfIn"
click_at "$vx" "$vy"
sleep 0.5
expect_cable "the cable into the filter after a plain click on its input" "$xfadeOut" "$vcfIn" "$blue"
# A pop-up click on a panel opens its menu ("Hall", then four items); a click on empty rack closes it.
click_at "$(rx "405 + 40")" "$(ry "400 + 16")" 3
choose_from_menu "module menu" 1 5 1 hover "$yellow"
click_at "$(rx 700)" "$(ry 600)"
wait_until 5 menus_at_most 0 || fail "the module menu stayed open after a click beside it"
# The second envelope goes with its close cross (its top right corner); the VCA it fed then opens
# with each key, so the patch still plays.
click_at "$(rx "930 + 180 - 14")" "$(ry "8 + 14")"
expect_no_panel "the removed envelope" 930 0 180 "$pink"
expect_panel "the delay, pushed right by the grown mixer, stays" 225 1 180 "$orange"
expect_panel "the reverb stays" 405 1 180 "$orange"
expect_panel "the new oscillator stays" 1245 0 225 "$yellow"
screenshot 04-cleared-and-removed

# The patch as these edits leave it.
edited_panels="vco 0 0 225 $yellow
vco 225 0 225 $yellow
xfade 450 0 120 $violet
vcf 570 0 180 $blue
adsr 750 0 180 $pink
vca 1110 0 105 $violet
mixer 0 1 180 $violet
delay 225 1 180 $orange
reverb 405 1 180 $orange
vco 1245 0 225 $yellow"
# Ten modules and the output module; the factory patch's thirteen cables less the removed envelope's.
modules=11 cables=12

step "6a. \"Sichern …\" writes the patch into ~/Documents/Surrgarten"
saved="$docs/Erster Patch.surrgarten"
save_as "$saved"
head -c 200 "$saved" | grep -q '<?xml' || fail "$saved is not an XML document"
[ "$(count_in "$saved" MODULE)" -eq $modules ] \
    || fail "$saved holds $(count_in "$saved" MODULE) modules, wanted $modules (the output module counts)"
[ "$(count_in "$saved" CABLE)" -eq $cables ] || fail "$saved holds $(count_in "$saved" CABLE) cables, wanted $cables"
patch_summary "$saved" | grep -q 'CABLE from="3" fromPort="out" to="4" toPort="in"' \
    || fail "$saved lacks the cable into the filter that a plain click left in place"
screenshot 06-saved

step "5. \"Vorlagen ▾\", \"Leeres Rack\": the question, \"Abbrechen\" keeps the rack, \"Ersetzen\" empties it"
click_at $(($(x0) + 40)) 58
choose_from_menu "templates menu" 1 6 1
wait_until 5 window_open "Patch ersetzen?" || fail "no question \"Patch ersetzen?\""
wait_until 5 dialog_shows_buttons "Patch ersetzen?" 2 || fail "the question \"Patch ersetzen?\" shows no buttons"
read -r qx qy qw qh <<<"$(window_geometry "Patch ersetzen?")"
ge "$(ink "$qx" "$qy" "$qw" "$qh")" 0.01 || fail "the question \"Patch ersetzen?\" shows no text"
screenshot 05-question
# The buttons in the order given: "Ersetzen", then "Abbrechen".
click_dialog_button "Patch ersetzen?" 2 2
wait_until 5 window_closed "Patch ersetzen?" || fail "the question stayed after \"Abbrechen\""
expect_panels "$edited_panels"
click_at $(($(x0) + 40)) 58
choose_from_menu "templates menu" 1 6 1
wait_until 5 window_open "Patch ersetzen?" || fail "no question \"Patch ersetzen?\" the second time"
click_dialog_button "Patch ersetzen?" 1 2
wait_until 5 window_closed "Patch ersetzen?" || fail "the question stayed after \"Ersetzen\""
while read -r kind x row w colour; do
    expect_no_panel "no $kind after \"Leeres Rack\"" "$x" "$row" "$w" "$colour"
done <<<"$edited_panels"
expect_output_panel
screenshot 05-empty-rack

step "6b. \"Öffnen …\" loads the file again, and saving it again gives the same patch"
click_at $(($(x0) + 150)) 58
file_dialog "Patch öffnen" "Erster Patch.surrgarten"
expect_panels "$edited_panels"
screenshot 06-opened
# A panel made by loading a patch looks like the one made at the start (same place, zoom and cables).
expect_same_look "the first oscillator after opening the file" 01-factory-patch 06-opened \
    "$(rx 0)" "$(ry 8)" "$(calc "225 * $zoom")" "$(calc "380 * $zoom")" 150
again="$docs/Wieder geladen.surrgarten"
save_as "$again"
diff <(patch_summary "$saved") <(patch_summary "$again") \
    || fail "the patch saved after opening differs from the one opened (above)"

step "6c. A patch loaded into a scrolled rack shows from its top-left corner; a copy goes right after its source"
# The wheel scrolls the rack down, and with the shift key right: scroll_rack X Y (content coordinates).
scroll_rack() {
    move_to $((ox + $(rx "$1"))) $((oy + $(ry "$2")))
    xdotool click --repeat 3 --delay 60 5
    xdotool keydown shift click --repeat 4 --delay 60 5 keyup shift
}
# Over a knob too (the first oscillator's "Oktave"): the wheel scrolls, it turns no knob.
scroll_rack 40 137
expect_no_panel "the first oscillator scrolled out of its place" 0 0 225 "$yellow"
click_at $(($(x0) + 40)) 58
choose_from_menu "templates menu" 1 6 5
click_dialog_button "Patch ersetzen?" 1 2
wait_until 5 window_closed "Patch ersetzen?" || fail "the question stayed after \"Ersetzen\""
arpeggio_panels="arp 0 0 180 $mint
vco 180 0 225 $yellow
vcf 405 0 180 $blue
lfo 585 0 150 $pink
adsr 0 1 180 $pink
vca 180 1 105 $violet
delay 285 1 180 $orange
reverb 465 1 180 $orange"
expect_panels "$arpeggio_panels"
screenshot 06c-loaded-into-scrolled-rack
# The arpeggiator's copy goes between it and the oscillator beside it, which moves right with the rest.
click_at "$(rx 90)" "$(ry 16)" 3
choose_from_menu "module menu" 1 5 2
expect_panels "arp 180 0 180 $mint
vco 360 0 225 $yellow
vcf 585 0 180 $blue
lfo 765 0 150 $pink"
screenshot 06c-duplicated
# The file opened again, into a scrolled rack, shows from its top-left corner too.
scroll_rack 1100 200
expect_no_panel "the arpeggiator scrolled out of its place" 0 0 180 "$mint"
click_at $(($(x0) + 150)) 58
file_dialog "Patch öffnen" "Erster Patch.surrgarten"
click_dialog_button "Patch ersetzen?" 1 2
wait_until 5 window_closed "Patch ersetzen?" || fail "the question stayed after \"Ersetzen\""
expect_panels "$edited_panels"

step "7. Resizing the window and moving the zoom slider"
drag $((ew - 5)) $((eh - 5)) $((ew + 155)) $((eh + 95))
ew=1600 eh=1000
wait_until 10 editor_visible || fail "the editor is not 1600 wide after dragging its corner"
zoom=$(auto_zoom)
expect_header
expect_panels "$edited_panels"
# The zoom slider's thumb, a white circle, dragged past the slider's left end: zoom 40 %.
sliderX=$(($(x0) + 512))
thumb=$("$probe" find $((ox + sliderX)) $((oy + 44)) $((ew - 18 - sliderX)) 28 ffffff 8) \
    || fail "no thumb on the zoom slider"
read -r tx ty <<<"$thumb"
drag $((tx - ox)) $((ty - oy + 7)) $((sliderX - 60)) $((ty - oy + 7))
zoom=0.4
expect_panels "$edited_panels"
expect_output_panel
screenshot 07-resized-and-zoomed

step "8. The window's close button quits; the next start brings back size, zoom and patch"
screenshot 08-before-quitting
click_title_close
wait_exit
settings=$HOME/.config/Surrgarten.settings
grep -q 'filterState' "$settings" 2>/dev/null || fail "no saved state in $settings after quitting"
state=$(saved_state "$settings")
grep -q '<SURRGARTEN ' <<<"$state" || fail "the saved state in $settings is not the instrument's"
for wanted in 'editorWidth="1600"' 'editorHeight="1000"' 'editorZoom="0.4'; do
    grep -q "$wanted" <<<"$state" || fail "the state saved on quitting lacks $wanted"
done
diff <(patch_summary "$saved") <(sed 's/.*<PATCH/<PATCH/' <<<"$state" | patch_summary /dev/stdin) \
    || fail "the state saved on quitting holds another patch than the one on the screen (above)"
start_app
expect_header
expect_panels "$edited_panels"
expect_output_panel
screenshot 08-after-restart
expect_same_look "the window after the restart" 08-before-quitting 08-after-restart 0 0 "$ew" "$eh" 1500
restarted="$docs/Nach dem Neustart.surrgarten"
save_as "$restarted"
diff <(patch_summary "$saved") <(patch_summary "$restarted") \
    || fail "the patch after the restart differs from the one before quitting (above)"

step "9. Computer keys play the on-screen keyboard and the output meters move"
click_title_close
wait_exit
# The output now goes to ALSA's null device: no sound card, but the audio callback runs.
printf 'pcm.!default { type null }\n' >"$HOME/.asoundrc"
start_app
h=$(rack_h)
kh=$((h < 419 ? 66 : 66 + ((h - 420) / 2 < 38 ? (h - 420) / 2 : 38)))
meterTop=$((62 + kh + 14))
meterHeight=$((h - 256 - meterTop))
meterX=$((16 + $(rack_w) - 176 + 73))
meterBottom=$((112 + meterTop + meterHeight))
meter_moves() { colour_at_least $((ox + meterX)) $((oy + meterBottom - 12)) 30 10 "$mint" 60 0.3; }
meter_still() { colour_at_most $((ox + meterX)) $((oy + meterBottom - 12)) 30 10 "$mint" 60 0.0; }
# A click on a key gives the keyboard the focus (and plays that note while the button is down).
click_at 40 $((eh - 40))
wait_until 15 meter_still || fail "the output meters do not fall silent after the mouse left the keyboard"
xdotool keydown a
wait_until 10 meter_moves || { xdotool keyup a; fail "the output meters stay still while the key A is held"; }
import -window root "$out/09-key-held.png"
xdotool keyup a
echo "  screenshot $out/09-key-held.png"
wait_until 15 meter_still || fail "the output meters do not fall silent after the key A is let go"

step "10. The computer keys keep playing after a knob, a cable, a menu, a question and a file dialog; the windows wear the house look"
# play_key AFTER: holding A makes the output meters move, letting it go silences them.
play_key() {
    xdotool keydown a
    if wait_until 10 meter_moves; then
        xdotool keyup a
        wait_until 15 meter_still || fail "the output meters do not fall silent after the key A is let go ($1)"
    else
        xdotool keyup a
        problem "the key A plays nothing after $1"
        wait_until 15 meter_still
    fi
}
# expect_house_window NAME: the window shows the house navy (JUCE's own look is grey), and a screenshot.
expect_house_window() {
    local wx wy ww wh
    wait_until 10 window_open "$1" || fail "no window \"$1\""
    read -r wx wy ww wh <<<"$(window_geometry "$1")"
    sleep 0.3
    ge "$(share "$wx" "$wy" "$ww" "$wh" 0a2147 8)" "$2" \
        || problem "the window \"$1\" is not in the house look: share of navy $(share "$wx" "$wy" "$ww" "$wh" 0a2147 8)"
    screenshot "$3" stay
}
# The filter's cutoff knob, dragged up a little from its centre (panel point (32, 68)).
drag "$(rx 602)" "$(ry 76)" "$(rx 602)" $(($(ry 76) - 20))
play_key "dragging a knob"
# A cable from the first oscillator's sine into the second one's FM input (its depth is 0).
drag $(jack_at 0 0 225 4 5 output 0) $(jack_at 225 0 225 4 5 input 1)
play_key "dragging a cable"
click_at $(($(x0) + 40)) 58
choose_from_menu "templates menu" 1 6 2
expect_house_window "Patch ersetzen?" 0.5 10-question
click_dialog_button "Patch ersetzen?" 1 2
wait_until 5 window_closed "Patch ersetzen?" || fail "the question stayed after \"Ersetzen\""
play_key "answering \"Patch ersetzen?\""
# The voice box's menu, "4" chosen.
click_at $(($(x0) + 425)) 58
choose_from_menu "voice menu" 1 8 4
wait_until 5 menus_at_most 0 || fail "the voice menu stayed open after the choice"
play_key "choosing a voice count"
# JUCE's file dialog and the question it asks before overwriting "Erster Patch.surrgarten", both
# cancelled.
click_at $(($(x0) + 260)) 58
expect_house_window "Patch sichern" 0.2 10-file-dialog
wait_until 5 file_name_row "Patch sichern" >/dev/null || fail "file dialog \"Patch sichern\": no file name row"
read -r wx wy ww wh <<<"$(window_geometry "Patch sichern")"
read -r from to <<<"$(file_name_row "Patch sichern")"
move_to $((wx + ww / 2)) $(((from + to) / 2))
xdotool click 1
sleep 0.2
xdotool key ctrl+a
xdotool type --delay 20 "Erster Patch.surrgarten"
xdotool key Return
expect_house_window "Datei ersetzen?" 0.5 10-overwrite-question
click_dialog_button "Datei ersetzen?" 2 2
wait_until 5 window_closed "Datei ersetzen?" || fail "the overwrite question stayed after \"Abbrechen\""
click_dialog_button "Patch sichern" 2 3
wait_until 5 window_closed "Patch sichern" || fail "the file dialog stayed open after \"Abbrechen\""
play_key "closing the file dialog"
screenshot 10-keys-after-clicks
click_title_close
wait_exit
report_known_faults
[ $problems -eq 0 ] || { echo "FAIL: $problems checks failed (above); screenshots in $out"; exit 1; }
echo "PASS: every step as a person sees it; screenshots in $out"
