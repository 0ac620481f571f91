#!/usr/bin/env bash
# Installs the build twice, below a prefix full of characters that shells and desktop entries treat specially,
# and as the default user install staged under DESTDIR, and checks that each file lands where hosts and
# desktops look, that the menu entry starts the installed application, and that a host finds the installed
# LV2 plug-in by its address.
#   check_install.sh BUILD_DIR LV2_HOST_TESTS
set -uo pipefail

build=$1
lv2_tests=$2
app_id=audio.velmo.Surrgarten
failures=0

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}

expect_file() {
    [ -f "$1" ] || fail "missing $1"
}

# Undoes a desktop entry's Exec value: first the escapes of a string value, then the quoting of one argument
# and the doubled percent sign.
exec_path() {
    local raw=$1 value="" path="" c i
    for ((i = 0; i < ${#raw}; i++)); do
        c=${raw:i:1}
        if [ "$c" = '\' ]; then
            i=$((i + 1))
            c=${raw:i:1}
            case $c in s) c=' ' ;; n) c=$'\n' ;; t) c=$'\t' ;; r) c=$'\r' ;; esac
        fi
        value+=$c
    done
    [[ $value == \"*\" ]] || { echo "<not one quoted argument: $value>"; return; }
    value=${value:1:${#value}-2}
    for ((i = 0; i < ${#value}; i++)); do
        c=${value:i:1}
        if [ "$c" = '\' ] || [ "$c" = '%' ]; then
            i=$((i + 1))
            c=${value:i:1}
        fi
        path+=$c
    done
    printf '%s' "$path"
}

# check_install ROOT PREFIX VST3_DIR LV2_DIR: ROOT is where the files are (DESTDIR and prefix), PREFIX where
# they will run from.
check_install() {
    local root=$1 prefix=$2 vst3=$3 lv2=$4
    local app="$root/bin/Surrgarten"
    local desktop="$root/share/applications/$app_id.desktop"

    [ -x "$app" ] || fail "no application at $app"
    expect_file "$vst3/Surrgarten.vst3/Contents/x86_64-linux/Surrgarten.so"
    for file in manifest.ttl dsp.ttl libSurrgarten.so; do
        expect_file "$lv2/Surrgarten.lv2/$file"
    done
    expect_file "$desktop"
    [ -f "$desktop" ] || return

    desktop-file-validate "$desktop" || fail "desktop entry does not validate"
    local icon exec
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    expect_file "$root/share/icons/hicolor/scalable/apps/$icon.svg"
    exec=$(exec_path "$(sed -n 's/^Exec=//p' "$desktop")")
    [ "$exec" = "$prefix/bin/Surrgarten" ] || fail "the menu starts \"$exec\", not \"$prefix/bin/Surrgarten\""

    # The host test suite, run against the installed bundle alone: found by its address, the corrected
    # choices, and the processor following a host's edits. Hosts expand variables in LV2_PATH, so the folder
    # is given through a link whose name holds none.
    ln -sfn "$lv2" "$tmp/lv2"
    LV2_PATH="$tmp/lv2" "$lv2_tests" --gtest_brief=1 || fail "the installed LV2 bundle fails in the host"
}

echo "--- below a prefix"
prefix="$tmp/my \$HOME \"synths\" \`x\` 100% a;b it's"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "install below a prefix"; }
check_install "$prefix" "$prefix" "$prefix/lib/vst3" "$prefix/lib/lv2"

echo "--- default, staged"
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
stage="$tmp/stage"
DESTDIR=$stage cmake --install "$build" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "default install"; }
if [ -n "${HOME:-}" ] && [ "${configured%/}" = "$HOME/.local" ]; then
    check_install "$stage$configured" "$configured" "$stage$HOME/.vst3" "$stage$HOME/.lv2"
else
    check_install "$stage$configured" "$configured" "$stage$configured/lib/vst3" "$stage$configured/lib/lv2"
fi

[ "$failures" -eq 0 ] || exit 1
echo "installed where hosts and desktops find it"
