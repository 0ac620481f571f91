#!/usr/bin/env bash
# The instrument as a person uses it: starts the stand-alone application on a virtual display with a fresh
# home folder, drives it with real X mouse and keyboard events (xdotool) and checks what is on the screen
# (colours where panels, cables and menus should be, ink where texts should be) and in the files it writes
# (patch files, the settings file with the saved state).
#   check_e2e.sh APPLICATION X11_WINDOW_TOOL SCREEN_PROBE LAYOUT_TOOL OUTPUT_FOLDER
# Every step leaves a screenshot in OUTPUT_FOLDER (NN-name.png); a failure that stops the run leaves
# FAILED.png and the patch files beside them, a fault the run can go past PROBLEM-N.png.
# The steps run without a sound card; the last start gives ALSA a null device, so the audio callback runs
# and the output meters can move.
#
# Where things are comes from LAYOUT_TOOL (sg_e2e_layout), which lays out the application's own editor for
# the patch, window size and zoom each step expects; the points it gives are relative to the editor's
# top-left corner on the screen, found by its 3-pixel colour bar that starts in sun yellow. A step lays out
# what it expects before its gesture, so that the application is not kept waiting between a gesture and the
# checks of what it shows. The helpers are in e2e_lib.sh beside this file; this file is the scenario, its
# steps in the order they run.
set -uo pipefail

app=$1
tool=$2
probe=$3
layout_tool=$4
out=$5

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
        "$0" "$app" "$tool" "$probe" "$layout_tool" "$out"
    exit $?
fi

# SG_E2E_TRACE=1 traces every command with its time, to see where a slow or failing run spends it.
[ -n "${SG_E2E_TRACE:-}" ] && { PS4='+ $EPOCHREALTIME '; set -x; }
layouts=$HOME/layouts

# Faults already reported and not yet mended are listed here by the start of their message: they are shown
# but do not fail the run. Take an entry out once its fault is mended (the run says when it no longer
# sees one).
known_faults=(
)

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh"

# The file dialogs must be JUCE's own whatever the machine has installed: the application gets a PATH on
# which "which" finds neither zenity nor kdialog.
mkdir -p "$HOME/no-dialogs"
ln -sf "$(command -v which)" "$HOME/no-dialogs/which"

"$tool" atoms || { echo "FAIL: no virtual display"; exit 1; }

step() { echo "$* ($SECONDS s)"; }

# The patch as the steps 2 to 4 leave factory patch 1: an oscillator added right of the VCA, the delay and
# the reverb pushed right by the mixer's third strip, the second envelope removed. Ten modules and the output
# module; the factory patch's thirteen cables less the removed envelope's.
edited=(--factory 1 --add vco 1245 0 --move 9 225 1 --move 10 405 1 --remove 6)
modules=11 cables=12

step "1. The window opens at 1440 x 900 with factory patch 1"
layout factory --factory 1
start_app
expect_header
expect_panels
expect_output_panel
# Three cables of the patch: saw to crossfader A (colour 0), crossfader to filter (colour 2), the reverb's
# left output to the output panel's L (colour 4).
expect_cable "cable saw to crossfader" 1 saw 3 a "$yellow"
expect_cable "cable crossfader to filter" 3 out 4 in "$blue"
# The reverb's outputs to L / MONO and R hang above the horizontal scroll bar all the way to their plugs
# (where they meet along the view's bottom edge, R's cable lies over L's).
expect_cable "cable reverb R to the output panel" 10 r 0 r "$violet"
read -r px py <<<"$(cable_point 10 l 0 l 96)"
expect_colour "cable reverb L to the output panel" $((px - 6)) $((py - 6)) 13 13 "$mint" 48 0.04
screenshot 01-factory-patch
# The whole window alone, as the README shows it.
read -r wx wy ww wh <<<"$(window_geometry "$title")"
import -window root -crop "${ww}x${wh}+${wx}+${wy}" +repage "$out/window-factory-patch-1.png" \
    || fail "could not take the window's picture"

step "2. A double click on empty rack opens the add menu; \"Oszillator\" lands at the clicked point"
# Snapped to the 15-pixel grid: 1240 / 15 rounds to 1245; row 0, right of the VCA.
layout added --factory 1 --add vco 1245 0
double_click_at $(rack_point 1240 200)
# "Modul hinzufügen", then the six categories.
choose_from_menu "add menu" 1 7 2 hover "$yellow"
choose_from_menu "\"Klangquellen\" submenu" 2 3 1 hover
screenshot 02-add-menu stay
xdotool click 1
wait_until 5 menus_at_most 0 || fail "the add menu stayed open after the choice"
expect_panel "the new oscillator at (1245, row 0)" 11
screenshot 02-oscillator-added

step "3. A cable from the oscillator to the mixer's free input: the mixer grows a strip"
saw2=$(jack 11 out saw)
in2=$(jack 8 in in2)
layout cabled --factory 1 --add vco 1245 0 --connect 11 saw 8 in2 --move 9 225 1 --move 10 405 1
drag $saw2 $in2
# A new cable takes the next colour: thirteen cables came with the patch, so colour 13 mod 7 = 6, red.
expect_cable "the new cable" 11 saw 8 in2 "$red"
# Three strips make the mixer 225 wide: the delay (pushed right) and the reverb keep clear of it.
expect_panel "the mixer with three strips" 8
read -r ml mt _ _ <<<"$(panel_box 8)"
expect_ink "the mixer's third channel number" $(panel_point 8 98 32) "$(calc "45 * $zoom")" 12 0.01
expect_panel "the delay pushed right" 9
screenshot 03-cable-to-mixer

step "4. Clearing with a pop-up click, a plain click that keeps its cable, the close cross"
click_at $saw2 3
expect_no_cable "the cleared cable" 11 saw 8 in2 "$red"
expect_no_colour "the mixer's third strip gone" "$(calc "$ml + 185 * $zoom")" "$(calc "$mt + 2.5 * $zoom - 0.5")" \
    "$(calc "35 * $zoom")" 1 "$violet" 40 0.1
click_at $(jack 4 in in)
sleep 0.5
expect_cable "the cable into the filter after a plain click on its input" 3 out 4 in "$blue"
# A pop-up click on a panel opens its menu ("Hall", then four items); a click on empty rack closes it.
click_at $(panel_point 10 40 16) 3
choose_from_menu "module menu" 1 5 1 hover "$yellow"
click_at $(rack_point 700 600)
wait_until 5 menus_at_most 0 || fail "the module menu stayed open after a click beside it"
# The second envelope goes with its close cross (its top right corner); the VCA it fed then opens
# with each key, so the patch still plays.
read -r el et ew6 _ <<<"$(panel_box 6)"
cross="$(calc "$el + $ew6 - 14 * $zoom") $(calc "$et + 14 * $zoom")"
layout edited "${edited[@]}"
click_at $cross
expect_no_panel "the removed envelope" 6 "$layouts/factory"
expect_panel "the delay, pushed right by the grown mixer, stays" 9
expect_panel "the reverb stays" 10
expect_panel "the new oscillator stays" 11
screenshot 04-cleared-and-removed

step "5. \"Sichern …\" writes the patch into ~/Documents/Surrgarten"
saved="$docs/Erster Patch.surrgarten"
save_as "$saved"
head -c 200 "$saved" | grep -q '<?xml' || fail "$saved is not an XML document"
[ "$(count_in "$saved" MODULE)" -eq $modules ] \
    || fail "$saved holds $(count_in "$saved" MODULE) modules, wanted $modules (the output module counts)"
[ "$(count_in "$saved" CABLE)" -eq $cables ] || fail "$saved holds $(count_in "$saved" CABLE) cables, wanted $cables"
patch_summary "$saved" | grep -q 'CABLE from="3" fromPort="out" to="4" toPort="in"' \
    || fail "$saved lacks the cable into the filter that a plain click left in place"
screenshot 05-saved

step "6. \"Vorlagen ▾\", \"Leeres Rack\": the question, \"Abbrechen\" keeps the rack, \"Ersetzen\" empties it"
click_control "Vorlagen ▾" 58
choose_from_menu "templates menu" 1 6 1
wait_until 5 window_open "Patch ersetzen?" || fail "no question \"Patch ersetzen?\""
wait_until 5 dialog_shows_buttons "Patch ersetzen?" 2 || fail "the question \"Patch ersetzen?\" shows no buttons"
read -r qx qy qw qh <<<"$(window_geometry "Patch ersetzen?")"
ge "$(ink "$qx" "$qy" "$qw" "$qh")" 0.01 || fail "the question \"Patch ersetzen?\" shows no text"
screenshot 06-question
# The buttons in the order given: "Ersetzen", then "Abbrechen".
click_dialog_button "Patch ersetzen?" 2 2
wait_until 5 window_closed "Patch ersetzen?" || fail "the question stayed after \"Abbrechen\""
expect_panels
click_control "Vorlagen ▾" 58
choose_from_menu "templates menu" 1 6 1
wait_until 5 window_open "Patch ersetzen?" || fail "no question \"Patch ersetzen?\" the second time"
click_dialog_button "Patch ersetzen?" 1 2
wait_until 5 window_closed "Patch ersetzen?" || fail "the question stayed after \"Ersetzen\""
expect_no_panels edited "after \"Leeres Rack\""
expect_output_panel
screenshot 06-empty-rack

step "7. \"Öffnen …\" loads the file again, and saving it again gives the same patch"
click_control "Öffnen …" 50
file_dialog "Patch öffnen" "Erster Patch.surrgarten"
expect_panels
screenshot 07-opened
# A panel made by loading a patch looks like the one made at the start (same place, zoom and cables).
read -r l t w h <<<"$(panel_box 1)"
expect_same_look "the first oscillator after opening the file" 01-factory-patch 07-opened \
    "$(calc "$l")" "$(calc "$t")" "$(calc "$w")" "$(calc "$h")" 150
again="$docs/Wieder geladen.surrgarten"
save_as "$again"
diff <(patch_summary "$saved") <(patch_summary "$again") \
    || fail "the patch saved after opening differs from the one opened (above)"

step "8. A patch loaded into a scrolled rack shows from its top-left corner; a copy goes right after its source"
# The wheel scrolls the rack down, and with the shift key right: scroll_rack X Y (editor coordinates).
scroll_rack() {
    move_to $((ox + $1)) $((oy + $2))
    xdotool click --repeat 3 --delay 60 5
    xdotool keydown shift click --repeat 4 --delay 60 5 keyup shift
}
# Over a knob too (the first oscillator's "Oktave"): the wheel scrolls, it turns no knob.
scroll_rack $(panel_point 1 40 129)
expect_no_panel "the first oscillator scrolled out of its place" 1 "$lay"
layout arpeggio --factory 4
click_control "Vorlagen ▾" 58
choose_from_menu "templates menu" 1 6 5
click_dialog_button "Patch ersetzen?" 1 2
wait_until 5 window_closed "Patch ersetzen?" || fail "the question stayed after \"Ersetzen\""
expect_panels
screenshot 08-loaded-into-scrolled-rack
# The arpeggiator's copy goes between it and the oscillator beside it, which moves right with the rest.
menu_point=$(panel_point 1 90 8)
layout duplicated --factory 4 --add arp 180 0 --move 2 360 0 --move 3 585 0 --move 4 765 0
click_at $menu_point 3
choose_from_menu "module menu" 1 5 2
expect_panels 9 2 3 4
screenshot 08-duplicated
# The file opened again, into a scrolled rack, shows from its top-left corner too.
scroll_rack $(rack_point 1100 200)
expect_no_panel "the arpeggiator scrolled out of its place" 1 "$lay"
click_control "Öffnen …" 50
file_dialog "Patch öffnen" "Erster Patch.surrgarten"
click_dialog_button "Patch ersetzen?" 1 2
wait_until 5 window_closed "Patch ersetzen?" || fail "the question stayed after \"Ersetzen\""
use_layout edited
expect_panels

step "9. Resizing the window and moving the zoom slider"
drag $((ew - 5)) $((eh - 5)) $((ew + 155)) $((eh + 95))
layout resized --size 1600 1000 "${edited[@]}"
wait_until 10 editor_visible || fail "the editor is not $ew wide after dragging its corner"
expect_header
expect_panels
# The zoom slider's thumb, a white circle, dragged past the slider's left end: zoom 40 %.
read -r sx sy sw sh <<<"$(fact slider)"
thumb=$("$probe" find $((ox + sx)) $((oy + sy)) "$sw" "$sh" ffffff 8) || fail "no thumb on the zoom slider"
read -r tx ty <<<"$thumb"
layout zoomed --size 1600 1000 --zoom 0.4 "${edited[@]}"
drag $((tx - ox)) $((ty - oy + 7)) $((sx - 60)) $((ty - oy + 7))
expect_panels
expect_output_panel
screenshot 09-resized-and-zoomed

step "10. The window's close button quits; the next start brings back size, zoom and patch"
screenshot 10-before-quitting
click_title_close
wait_exit
settings=$HOME/.config/Surrgarten.settings
state=$(saved_state "$settings") || fail "no saved state in $settings after quitting"
grep -qx 'root SURRGARTEN' <<<"$state" || fail "the saved state in $settings is not the instrument's"
read -r _ width height zoomed <<<"$(grep '^editor ' <<<"$state")"
[ "$width $height" = "1600 1000" ] && [[ $zoomed == 0.4* ]] \
    || fail "the state saved on quitting holds the editor at $width x $height, zoom $zoomed, wanted 1600 x 1000, zoom 0.4"
diff <(patch_summary "$saved") <(saved_patch "$settings" | patch_summary /dev/stdin) \
    || fail "the state saved on quitting holds another patch than the one on the screen (above)"
start_app
expect_header
expect_panels
expect_output_panel
screenshot 10-after-restart
expect_same_look "the window after the restart" 10-before-quitting 10-after-restart 0 0 "$ew" "$eh" 1500
restarted="$docs/Nach dem Neustart.surrgarten"
save_as "$restarted"
diff <(patch_summary "$saved") <(patch_summary "$restarted") \
    || fail "the patch after the restart differs from the one before quitting (above)"

step "11. Computer keys play the on-screen keyboard and the output meters move"
click_title_close
wait_exit
# The output now goes to ALSA's null device: no sound card, but the audio callback runs.
printf 'pcm.!default { type null }\n' >"$HOME/.asoundrc"
start_app
# Near the bottom of the meters: above the floor of a silent meter.
read -r meterX meterY meterW meterH <<<"$(fact meters)"
meterBottom=$((meterY + meterH))
meter_moves() { colour_at_least $((ox + meterX)) $((oy + meterBottom - 12)) "$meterW" 10 "$mint" 60 0.3; }
meter_still() { colour_at_most $((ox + meterX)) $((oy + meterBottom - 12)) "$meterW" 10 "$mint" 60 0.0; }
# A click on a key gives the keyboard the focus (and plays that note while the button is down).
read -r kx ky _ kh <<<"$(fact keyboard)"
click_at $((kx + 24)) $((ky + kh - 28))
wait_until 15 meter_still || fail "the output meters do not fall silent after the mouse left the keyboard"
xdotool keydown a
wait_until 10 meter_moves || { xdotool keyup a; fail "the output meters stay still while the key A is held"; }
import -window root "$out/11-key-held.png"
xdotool keyup a
echo "  screenshot $out/11-key-held.png"
wait_until 15 meter_still || fail "the output meters do not fall silent after the key A is let go"

step "12. The computer keys keep playing after a knob, a cable, a menu, a question and a file dialog; the windows wear the house look"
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
read -r kx ky <<<"$(panel_point 4 32 68)"
drag "$kx" "$ky" "$kx" $((ky - 20))
play_key "dragging a knob"
# A cable from the first oscillator's sine into the second one's FM input (its depth is 0).
drag $(jack 1 out sin) $(jack 2 in fm)
play_key "dragging a cable"
click_control "Vorlagen ▾" 58
choose_from_menu "templates menu" 1 6 2
expect_house_window "Patch ersetzen?" 0.5 12-question
click_dialog_button "Patch ersetzen?" 1 2
wait_until 5 window_closed "Patch ersetzen?" || fail "the question stayed after \"Ersetzen\""
play_key "answering \"Patch ersetzen?\""
# The voice box's menu, "4" chosen.
click_control combobox 33
choose_from_menu "voice menu" 1 8 4
wait_until 5 menus_at_most 0 || fail "the voice menu stayed open after the choice"
play_key "choosing a voice count"
# JUCE's file dialog and the question it asks before overwriting "Erster Patch.surrgarten", both
# cancelled.
click_control "Sichern …" 56
expect_house_window "Patch sichern" 0.2 12-file-dialog
wait_until 5 file_name_row "Patch sichern" >/dev/null || fail "file dialog \"Patch sichern\": no file name row"
read -r wx wy ww wh <<<"$(window_geometry "Patch sichern")"
read -r from to <<<"$(file_name_row "Patch sichern")"
move_to $((wx + ww / 2)) $(((from + to) / 2))
xdotool click 1
sleep 0.2
xdotool key ctrl+a
xdotool type --delay 20 "Erster Patch.surrgarten"
xdotool key Return
expect_house_window "Datei ersetzen?" 0.5 12-overwrite-question
click_dialog_button "Datei ersetzen?" 2 2
wait_until 5 window_closed "Datei ersetzen?" || fail "the overwrite question stayed after \"Abbrechen\""
click_dialog_button "Patch sichern" 2 3
wait_until 5 window_closed "Patch sichern" || fail "the file dialog stayed open after \"Abbrechen\""
play_key "closing the file dialog"
screenshot 12-keys-after-clicks
click_title_close
wait_exit

step "13. \"Reset to default state\" in the \"Options\" menu asks first: \"Abbrechen\" keeps the rack, \"Ersetzen\" brings factory patch 1"
# choose_option INDEX [SCREENSHOT]: a click on the "Options" button at the left end of JUCE's title bar opens
# its menu (JUCE's look, four items between separators), and line INDEX is clicked.
choose_option() {
    local x y width height barHeight
    read -r x y width height <<<"$(window_geometry "$title")"
    barHeight=$((oy - y))
    [ $barHeight -gt 8 ] || fail "no title bar above the editor (window top $y, editor top $oy)"
    click_at $((x + 38 - ox)) $((y + 6 + (barHeight - 8) / 2 - oy))
    wait_until 5 menus_at_least 1 || fail "the \"Options\" button opened no menu"
    wait_until 5 menu_shows_lines 4 || fail "the \"Options\" menu shows $(menu_lines | wc -l) lines of text, wanted 4"
    local mx my mw mh from to
    read -r mx my mw mh <<<"$(menu_window)"
    read -r from to <<<"$(menu_lines | sed -n "${1}p")"
    move_to $((mx + mw / 3)) $(((from + to) / 2))
    [ -n "${2:-}" ] && screenshot "$2" stay
    sleep 0.2
    xdotool click 1
}
# The state saved on quitting holds factory patch 1 at 1600 x 1000 and zoom 0.4; "Arpeggio" makes the rack
# one that a reset would visibly replace.
layout arpeggio-zoomed --size 1600 1000 --zoom 0.4 --factory 4
start_app
click_control "Vorlagen ▾" 58
choose_from_menu "templates menu" 1 6 5
click_dialog_button "Patch ersetzen?" 1 2
wait_until 5 window_closed "Patch ersetzen?" || fail "the question stayed after \"Ersetzen\""
expect_panels
choose_option 4 13-options-menu
wait_until 5 window_open "Patch ersetzen?" || fail "no question \"Patch ersetzen?\" before resetting a rack with modules"
wait_until 5 dialog_shows_buttons "Patch ersetzen?" 2 || fail "the question before the reset shows no buttons"
read -r qx qy qw qh <<<"$(window_geometry "Patch ersetzen?")"
ge "$(share "$qx" "$qy" "$qw" "$qh" 0a2147 8)" 0.5 \
    || problem "the question before the reset is not in the house look: share of navy $(share "$qx" "$qy" "$qw" "$qh" 0a2147 8)"
screenshot 13-reset-question stay
click_dialog_button "Patch ersetzen?" 2 2
wait_until 5 window_closed "Patch ersetzen?" || fail "the question before the reset stayed after \"Abbrechen\""
sleep 0.5
editor_visible || fail "the editor changed after \"Abbrechen\" (no editor of $ew x $eh at $ox,$oy)"
expect_panels
screenshot 13-reset-cancelled
choose_option 4
wait_until 5 window_open "Patch ersetzen?" || fail "no question \"Patch ersetzen?\" before the reset the second time"
click_dialog_button "Patch ersetzen?" 1 2
wait_until 5 window_closed "Patch ersetzen?" || fail "the question before the reset stayed after \"Ersetzen\""
# A new processor and editor: factory patch 1 at the size and zoom of a first start.
layout reset --factory 1
wait_until 10 editor_visible || fail "no editor of $ew x $eh after the reset"
expect_header
expect_panels
expect_output_panel
screenshot 13-reset
click_title_close
wait_exit
read -r _ width height _ <<<"$(saved_state "$HOME/.config/Surrgarten.settings" | grep '^editor ')"
[ "$width $height" = "$ew $eh" ] || fail "the state saved after the reset holds the editor at $width x $height, wanted $ew x $eh"

# start_from_settings NAME OPTION ...: the application starts with the window size, zoom and patch of the
# layout tool's options (laid out as NAME), from a settings file written for them.
start_from_settings() {
    local name=$1
    shift
    "$layout_tool" write-settings "$HOME/.config/Surrgarten.settings" "$@" \
        || fail "could not write a settings file for $name ($*)"
    layout "$name" "$@"
    start_app
}

# The wheel over a knob's value text (the first oscillator's "Oktave") scrolls the rack down and back up, and
# turns no knob: the panel looks as before.
wheel_over_value_text() {
    local vx vy vw vh l t w h
    read -r vx vy vw vh <<<"$(fact valuetext 1 oct)"
    [ -n "$vh" ] || fail "no value text of the first oscillator's \"Oktave\" in the layout"
    read -r l t w h <<<"$(panel_box 1)"
    screenshot 14-before-the-wheel
    move_to $((ox + vx + vw / 2)) $((oy + vy + vh / 2))
    xdotool click --repeat 3 --delay 60 5
    expect_no_panel "the first oscillator, scrolled by the wheel over its value text" 1 "$lay"
    screenshot 14-wheel-over-a-value-text
    move_to $((ox + vx + vw / 2)) $((oy + vy + vh / 2))
    xdotool click --repeat 6 --delay 60 4
    expect_panel "the first oscillator, scrolled back" 1
    screenshot 14-after-the-wheel
    expect_same_look "the first oscillator after the wheel went over its value text" 14-before-the-wheel \
        14-after-the-wheel "$(calc "$l")" "$(calc "$t")" "$(calc "$w")" "$(calc "$h")" 150
}

step "14. A cable from a module behind the output panel enters at the view's edge and crosses none of the panel's texts; the wheel over a value text scrolls the rack"
# The equalizer stands right of the view, behind the output panel, in either window; its cable into L / MONO is
# pink (the patch's tenth cable, colour 3), a colour the panel has nowhere. The reverb goes, the delay feeds R.
behind_panel=(--factory 1 --add eq 1515 0 --remove 10 --connect 9 l 0 r --connect 11 out 0 l)
for size in "1100 700" "1440 900"; do
    start_from_settings "behind-panel-${size% *}" --size $size "${behind_panel[@]}"
    expect_cable "the equalizer's cable into L / MONO, at ${size/ / x }" 11 out 0 l "$pink"
    read -r px py pw _ <<<"$(fact output)"
    read -r _ laneTop _ _ <<<"$(fact outputlane)"
    expect_no_colour "the equalizer's cable over the output panel's texts, knob and meters at ${size/ / x }" \
        "$px" "$py" "$pw" $((laneTop - py)) "$pink" 48 0.0
    screenshot "14-cable-from-behind-the-output-panel-${size% *}"
    [ "${size% *}" = 1440 ] && wheel_over_value_text
    click_title_close
    wait_exit
done
report_known_faults
[ $problems -eq 0 ] || { echo "FAIL: $problems checks failed (above); screenshots in $out"; exit 1; }
echo "PASS: every step as a person sees it; screenshots in $out"
