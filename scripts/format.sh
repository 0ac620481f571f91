#!/usr/bin/env bash
# Formats every C and C++ source of ours by .clang-format, or with --check lists those that differ from it and
# fails if any does. One fixed clang-format (scripts/install-deps.sh installs it), so that the result is the
# same on every machine; CLANG_FORMAT names another.
#   scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."

tool=${CLANG_FORMAT:-clang-format-22}
command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)"; exit 1; }

# The sources in git and the new ones it does not ignore, or in a tree without git every source outside the
# build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.c' '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path './build*' -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) \
        -print | sed 's|^\./||' | sort)
fi

if [ "${1:-}" != --check ]; then
    "$tool" -i "${files[@]}"
    exit 0
fi

# One run over all files; it names each place that differs.
report=$("$tool" --dry-run "${files[@]}" 2>&1) || { echo "$report"; echo "$tool failed"; exit 1; }
mapfile -t differing < <(grep -oE '^[^:]+:[0-9]+:[0-9]+: warning: code should be clang-formatted' <<<"$report" \
    | cut -d: -f1 | sort -u)
if [ ${#differing[@]} -gt 0 ]; then
    printf '%s\n' "${differing[@]}"
    echo "${#differing[@]} of ${#files[@]} files differ from .clang-format; make format formats them."
    exit 1
fi
echo "All ${#files[@]} files follow .clang-format."
