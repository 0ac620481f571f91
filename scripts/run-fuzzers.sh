#!/usr/bin/env bash
# Runs each libFuzzer target of a fuzz build for a bounded time, starting from its committed seed corpus.
# New inputs go to a scratch corpus inside the build folder, so the committed seeds stay as they are;
# an input that fails is kept under <build>/fuzz-artifacts/ and ends the run with an error.
#   scripts/run-fuzzers.sh <build-dir> <seconds-per-target> <target>...
set -euo pipefail
cd "$(dirname "$0")/.."

build="$1"
seconds="$2"
shift 2
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

status=0
for target in "$@"; do
    name="${target#sg_fuzz_}"
    seeds="fuzz/corpus/$name"
    scratch="$build/fuzz-corpus/$name"
    mkdir -p "$scratch"
    # The XML targets need room for deep nesting and the words of XML and of our files to find their way
    # into document types, entities and hidden markup.
    case "$name" in
        patch_xml|patch_file|state) options=(-max_len=65536 -dict=fuzz/xml.dict) ;;
        *) options=(-max_len=8192) ;;
    esac
    echo "== fuzzing $name for ${seconds}s"
    if ! "$build/fuzz/$target" "$scratch" "$seeds" "${options[@]}" \
        -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/$name-" -print_final_stats=1 2> "$build/fuzz-$name.log"; then
        tail -n 60 "$build/fuzz-$name.log"
        echo "== $name: failure; the input is under $artifacts"
        status=1
    else
        grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$build/fuzz-$name.log" || true
    fi
done
exit $status
