#!/usr/bin/env bash
# Runs each libFuzzer target of a fuzz build for a bounded time, starting from its committed seed corpus.
# New inputs go to a scratch corpus inside the build folder, so the committed seeds stay as they are;
# an input that fails is kept under <build>/fuzz-artifacts/ and ends the run with an error. Without target
# names, every target the build has (the list fuzz/CMakeLists.txt writes into it). FUZZ_JOBS targets run at
# once (default 1), each in a single process: with no more than there are cores, each still has a core of its
# own for all its time.
#   scripts/run-fuzzers.sh <build-dir> <seconds-per-target> [<target>...]
set -euo pipefail
cd "$(dirname "$0")/.."

build="$1"
seconds="$2"
shift 2
if [ $# -eq 0 ]; then
    mapfile -t targets < "$build/fuzz/targets.txt"
    set -- "${targets[@]}"
fi
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

# Fuzzes one target; its report goes to <build>/fuzz-<name>.report, and whether it found a failure to
# <build>/fuzz-<name>.status.
fuzz() {
    local target=$1 name=${1#sg_fuzz_}
    local seeds="fuzz/corpus/$name" scratch="$build/fuzz-corpus/$name" log="$build/fuzz-$name.log"
    local options
    mkdir -p "$scratch"
    # The XML targets need room for deep nesting and the words of XML and of our files to find their way
    # into document types, entities and hidden markup.
    case "$name" in
        patch_xml|patch_file|state) options=(-max_len=65536 -dict=fuzz/xml.dict) ;;
        *) options=(-max_len=8192) ;;
    esac
    if "$build/fuzz/$target" "$scratch" "$seeds" "${options[@]}" \
        -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/$name-" -print_final_stats=1 2> "$log"; then
        grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$log" > "$build/fuzz-$name.report" || true
        echo ok > "$build/fuzz-$name.status"
    else
        { tail -n 60 "$log"; echo "== $name: failure; the input is under $artifacts"; } > "$build/fuzz-$name.report"
        echo failed > "$build/fuzz-$name.status"
    fi
}

for target in "$@"; do
    while [ "$(jobs -rp | wc -l)" -ge "${FUZZ_JOBS:-1}" ]; do
        wait -n || true
    done
    echo "== fuzzing ${target#sg_fuzz_} for ${seconds}s"
    rm -f "$build/fuzz-${target#sg_fuzz_}.status"
    fuzz "$target" &
done
wait

status=0
for target in "$@"; do
    name=${target#sg_fuzz_}
    echo "== $name"
    cat "$build/fuzz-$name.report"
    [ "$(cat "$build/fuzz-$name.status" 2>/dev/null)" = ok ] || status=1
done
exit $status
