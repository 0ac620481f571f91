# The helpers of the end-to-end test (check_e2e.sh sources this file; it holds the scenario): running the
# application, reading the screen, where things are (read from sg_e2e_layout, never computed here), acting
# like a person, menus, dialogs, and the files the application writes.
# The scenario sets app, probe, layout_tool, out and layouts before it sources this file.

title=Surrgarten
pid=
ox=0 oy=0      # the editor's top-left corner on the screen
ew=1440 eh=900 # the editor's size, from the current layout
zoom=0         # the rack's zoom, from the current layout
lay=           # the current layout's file

# ---------------------------------------------------------------------------------------------------------
# Running the application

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
# Where things are: the editor laid out by sg_e2e_layout, from the application's own code

# layout NAME [OPTION ...]: the editor laid out for a patch, window size and zoom (sg_e2e_layout's options),
# kept as NAME and made the layout that the functions below read; ew, eh and zoom become its size and zoom.
layout() {
    local name=$1
    shift
    mkdir -p "$layouts"
    "$layout_tool" layout "$@" >"$layouts/$name" 2>"$layouts/$name.error" \
        || fail "no layout $name ($*): $(cat "$layouts/$name.error")"
    use_layout "$name"
}

use_layout() {
    lay=$layouts/$1
    [ -s "$lay" ] || fail "no layout $1 was made"
    read -r ew eh <<<"$(fact editor)"
    zoom=$(fact zoom)
}

# fact KIND [WORD ...]: the rest of the first line of the layout NAME (the current one) that starts with
# these words.
fact() { fact_in "$lay" "$@"; }
fact_in() {
    local file=$1
    shift
    awk -v key="$*" 'index($0 " ", key " ") == 1 { print substr($0, length(key) + 2); found = 1; exit }
                     END { exit !found }' "$file"
}

# control_line TEXT: "KIND X Y W H" of the header control (button or label) whose text is TEXT.
control_line() {
    awk -v text="$1" '$1 == "button" || $1 == "label" {
        t = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ [^ ]+ [^ ]+ /, "", t); if (t == text) { print $1, $2, $3, $4, $5; exit } }' "$lay"
}
control() { control_line "$1" | cut -d' ' -f2-; }

# click_control TEXT DX: a click into a header control (a button by its text, or "combobox", the voice box),
# DX pixels from its left edge, on its middle line. Where a menu opens, and so what is repainted when it
# closes, follows the point clicked to the pixel: the scenario keeps its points so that its screenshots stay
# comparable from run to run.
click_control() {
    local x y w h
    if [ "$1" = combobox ]; then read -r x y w h <<<"$(fact combobox)"; else read -r x y w h <<<"$(control "$1")"; fi
    [ -n "$h" ] || fail "no header control \"$1\" in the layout"
    click_at $((x + $2)) $((y + h / 2))
}

# A rack content point (unzoomed pixels, the rack scrolled to its origin) in editor coordinates.
rack_point() {
    local cx cy
    read -r cx cy <<<"$(fact content)"
    echo "$(calc "$cx + ($1) * $zoom") $(calc "$cy + ($2) * $zoom")"
}

# A module panel's box "LEFT TOP WIDTH HEIGHT" (editor pixels, fractions kept) and kind, by module id.
panel_box() { awk -v id="$1" '$1 == "panel" && $2 == id { print $6, $7, $8, $9; found = 1; exit }
                              END { exit !found }' "${2:-$lay}" || fail "no panel $1 in the layout"; }
panel_kind() { awk -v id="$1" '$1 == "panel" && $2 == id { print $3; exit }' "${2:-$lay}"; }

# A point of a panel, given in its own unzoomed pixels: panel_point ID DX DY.
panel_point() {
    local l t w h
    read -r l t w h <<<"$(panel_box "$1")"
    echo "$(calc "$l + ($2) * $zoom") $(calc "$t + ($3) * $zoom")"
}

# The centre of a jack: jack ID in|out PORT (the output panel's L and R are module 0's "l" and "r").
jack() {
    awk -v id="$1" -v dir="$2" -v port="$3" '$1 == "jack" && $2 == id && $3 == dir && $5 == port {
        print $6, $7; found = 1; exit } END { exit !found }' "$lay" || fail "no jack $* in the layout"
}

# A point of a drawn cable at PERCENT of its way: cable_point FROM OUTPUT TO INPUT PERCENT.
cable_point() {
    awk -v key="cable $1 $2 $3 $4 $5" 'index($0, key " ") == 1 { print $7, $8; found = 1; exit }
                                       END { exit !found }' "$lay" || fail "no cable $* in the layout"
}

# Points along a cable's curve (10 % to MAX %, 80 when not given) that the rack shows, above its bottom edge
# and scroll bar, as "X Y" lines; a cable to a jack below the view leaves it.
visible_cable_points() {
    local ry rh
    read -r _ ry _ rh <<<"$(fact rack)"
    awk -v key="cable $1 $2 $3 $4" -v most="${5:-80}" -v top=$((ry + 2)) -v bottom=$((ry + rh - 14)) '
        index($0, key " ") == 1 && $6 >= 10 && $6 <= most && $6 % 10 == 0 && $8 > top && $8 < bottom { print $7, $8 }' \
        "$lay"
}

# expect_cable WHAT FROM OUTPUT TO INPUT COLOUR: the cable's colour shows along its visible curve (at least
# three points).
expect_cable() {
    local what=$1 colour=$6 points px py
    points=$(visible_cable_points "$2" "$3" "$4" "$5")
    [ "$(echo "$points" | grep -c .)" -ge 3 ] || fail "$what: the test's cable runs out of sight"
    while read -r px py; do
        expect_colour "$what (at $px, $py)" $((px - 6)) $((py - 6)) 13 13 "$colour" 48 0.04
    done <<<"$points"
}

expect_no_cable() {
    local what=$1 colour=$6 points px py
    points=$(visible_cable_points "$2" "$3" "$4" "$5" 60)
    while read -r px py; do
        expect_no_colour "$what (at $px, $py)" $((px - 6)) $((py - 6)) 13 13 "$colour" 48 0.0
    done <<<"$points"
}

# The category colour of a module kind, as its panel's top strip shows it.
yellow=ffcf3f orange=ff7a2a blue=2aa7ff pink=ff8fb0 mint=4fd1a5 violet=b18cff red=ff5a5a
kind_colour() {
    case $1 in
        vco) echo $yellow ;;
        vcf) echo $blue ;;
        adsr | lfo) echo $pink ;;
        arp) echo $mint ;;
        xfade | vca | mixer) echo $violet ;;
        delay | reverb) echo $orange ;;
        *) fail "no colour known for the module kind $1" ;;
    esac
}

# A module panel shows where the layout puts it: its category colour along the strip on its top edge, its
# name in the title, and no strip colour just above it. expect_panel WHAT ID [LAYOUT]
expect_panel() {
    local what=$1 id=$2 colour l t w h left right
    colour=$(kind_colour "$(panel_kind "$id" "${3:-$lay}")")
    read -r l t w h <<<"$(panel_box "$id" "${3:-$lay}")"
    left=$(calc "$l + 12 * $zoom")
    right=$(calc "$l + $w - 12 * $zoom")
    expect_colour "$what: its category strip" "$left" "$(calc "$t + 2.5 * $zoom - 0.5")" $((right - left)) 1 \
        "$colour" 40 0.6
    expect_no_colour "$what: nothing of its colour above it" "$left" "$(calc "$t - 9 * $zoom")" \
        $((right - left)) 2 "$colour" 40 0.1
    expect_ink "$what: its title" "$(calc "$l + 22 * $zoom")" "$(calc "$t + 8 * $zoom")" \
        "$(calc "$w - 44 * $zoom")" "$(calc "16 * $zoom")"
}

# No panel's strip shows where the layout LAYOUT put panel ID (its kind's colour): expect_no_panel WHAT ID LAYOUT.
expect_no_panel() {
    local what=$1 id=$2 colour l t w h left right
    colour=$(kind_colour "$(panel_kind "$id" "$3")")
    read -r l t w h <<<"$(panel_box "$id" "$3")"
    left=$(calc "$l + 12 * $zoom")
    right=$(calc "$l + $w - 12 * $zoom")
    expect_no_colour "$what" "$left" "$(calc "$t + 2.5 * $zoom - 0.5")" $((right - left)) 1 "$colour" 40 0.1
}

panel_ids() { awk '$1 == "panel" { print $2 }' "${1:-$lay}"; }

# expect_panels [ID ...]: the panels of the current layout (all of them when no ids are given).
expect_panels() {
    local id
    for id in ${*:-$(panel_ids)}; do
        expect_panel "panel $(panel_kind "$id") $id" "$id"
    done
}

# expect_no_panels LAYOUT WHY: none of the panels of an earlier layout shows at its place.
expect_no_panels() {
    local id
    for id in $(panel_ids "$layouts/$1"); do
        expect_no_panel "no $(panel_kind "$id" "$layouts/$1") $id $2" "$id" "$layouts/$1"
    done
}

# The output panel at the rack's right edge.
expect_output_panel() {
    local px py pw ph
    read -r px py pw ph <<<"$(fact output)"
    expect_colour "output panel: its accent strip" $((px + 4)) $((py + 2)) 40 2 "$yellow" 40 0.5
    expect_colour "output panel: its body" $((px + 10)) $((py + 44)) 150 6 234678 24 0.3
    expect_ink "output panel: \"AUSGANG\"" "$px" $((py + 10)) "$pw" 20
    expect_ink "output panel: \"Lautstärke\"" "$px" $((py + 46)) "$pw" 16
    expect_ink "output panel: \"SPIELEN\" and its hint" "$px" $((py + ph - 222)) "$pw" 80
    expect_ink "output panel: \"STEREO-EINGANG\"" $((px + 10)) $((py + ph - 106)) $((pw - 20)) 24
}

# Ink in a control's text line: a button's text within its padding, a label's whole box.
expect_control_text() {
    local what=$1 x y w h
    read -r x y w h <<<"$(control "$2")"
    [ -n "$h" ] || fail "no header control \"$2\" in the layout"
    case $(control_line "$2" | cut -d' ' -f1) in
        button) expect_ink "$what" $((x + 8)) $((y + 4)) $((w - 16)) 20 ;;
        *) expect_ink "$what" "$x" "$y" "$w" "$h" "${3:-0.03}" ;;
    esac
}

# The header: its colour bar, the word mark, the labels and the buttons all hold their texts; and the keyboard.
expect_header() {
    expect_colour "header: the colour bar" 0 0 40 3 "$yellow" 40 0.9
    expect_ink "header: the word mark" 122 12 260 48
    expect_control_text "header: \"MODULE\"" MODULE
    expect_control_text "header: \"PATCH\"" PATCH
    local i=1 name
    for name in Klangquellen Filter Modulation Steuerung Effekte Werkzeuge; do
        expect_control_text "header: category button $i" "$name"
        i=$((i + 1))
    done
    expect_control_text "header: \"Vorlagen ▾\"" "Vorlagen ▾"
    expect_control_text "header: \"Öffnen …\"" "Öffnen …"
    expect_control_text "header: \"Sichern …\"" "Sichern …"
    expect_control_text "header: \"STIMMEN\"" STIMMEN
    local x y w h
    read -r x y w h <<<"$(fact combobox)"
    expect_ink "header: the voice count" $((x + 4)) $((y + 4)) $((w - 18)) 20
    expect_control_text "header: \"ZOOM\"" ZOOM
    expect_control_text "header: the hint" \
        "$(awk '$1 == "label" && $6 == "Doppelklick" { sub(/^[^ ]+ [^ ]+ [^ ]+ [^ ]+ [^ ]+ /, ""); print; exit }' "$lay")" 0.02
    read -r x y w h <<<"$(fact keyboard)"
    expect_colour "keyboard: white keys" $((x + 14)) $((y + h - 28)) $((w - 28)) 10 f4f8ff 16 0.6
    expect_ink "keyboard: the C labels" "$x" $((y + h - 24)) "$w" 20 0.002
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

# The patch files

docs=$HOME/Documents/Surrgarten

# The patch in a file, one element a line: each module with its parameters, then each cable.
patch_summary() {
    tr -d '\r' <"$1" | tr '\n' ' ' | sed 's/>[[:space:]]*</>\n</g' | grep -E '^<(MODULE|PARAM|CABLE) ' \
        | sed 's/[[:space:]]*\/\?>[[:space:]]*$//'
}

count_in() { patch_summary "$1" | grep -c "^<$2 " || true; }

# "Sichern …" in the header, the dialog answered with the name of the patch file $1 (in $docs); returns once
# the file is written.
save_as() {
    click_control "Sichern …" 56
    file_dialog "Patch sichern" "$(basename "$1" .surrgarten)"
    wait_until 5 test -s "$1" || fail "no file $1 after saving"
}

# The instrument's state in the settings file, decoded by sg_e2e_layout: "root TAG", "editor W H ZOOM",
# then its parameters, modules and cables, one a line.
saved_state() { "$layout_tool" settings "$1" 2>/dev/null; }

# The patch of that state, as XML in the form a patch file holds.
saved_patch() { "$layout_tool" settings-patch "$1" 2>/dev/null; }
