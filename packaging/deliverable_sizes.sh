#!/usr/bin/env bash
# The four deliverables' sizes as installed with --strip, one column a build, beside the phone's budgets.
#   deliverable_sizes.sh [--within-budget] LABEL=BUILD...     (for example armhf=build-armhf x86_64=build)
# --within-budget: fails, naming them, when files of the builds given are over their budget.
set -euo pipefail
enforce=0
if [ "${1:-}" = --within-budget ]; then enforce=1; shift; fi
[ $# -gt 0 ] || { echo "usage: deliverable_sizes.sh [--within-budget] LABEL=BUILD..." >&2; exit 2; }
HERE=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d -t orvane-sizes.XXXXXX)
trap 'rm -rf "$work"' EXIT

labels=()
for pair in "$@"; do
    label=${pair%%=*} build=${pair#*=}
    labels+=("$label")
    DESTDIR=$work/$label cmake --install "$build" --component runtime --prefix /system --strip >/dev/null
done

echo "deliverables as installed with --strip (bytes; the budget is the phone's, for armhf)"
printf '%-16s %8s' file budget
for label in "${labels[@]}"; do printf ' %8s' "$label"; done
echo
over=""
while read -r name budget; do
    printf '%-16s %8d' "$name" "$budget"
    for label in "${labels[@]}"; do
        file=$(find "$work/$label/system" -path "*/$name" -o -path "*/$name.*.so" | head -n 1)
        size=$(stat -c %s "$file")
        printf ' %8d' "$size"
        [ "$size" -le "$budget" ] || over="$over $label:$name"
    done
    echo
done < <(grep -v '^#' "$HERE/size_budgets")
if [ "$enforce" = 1 ] && [ -n "$over" ]; then
    echo "over budget:$over" >&2
    exit 1
fi
