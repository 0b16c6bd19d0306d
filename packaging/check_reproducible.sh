#!/usr/bin/env bash
# Two product builds of the same sources must give the same bytes: the tree is copied to another place
# and built there, in a build folder of another name, against the same SDK and sysroot; the stripped
# runtime and the debug files of both are compared byte for byte.
#   check_reproducible.sh BUILD SDK BOARD
# BUILD: the first product build (packaging/product_build.sh) of the tree this script is in.
set -euo pipefail
BUILD=$(realpath "${1:?usage: check_reproducible.sh BUILD SDK BOARD}") SDK=$(realpath "${2:?}") BOARD=${3:?}
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
export ORVANE_ARMHF_SYSROOT=${ORVANE_ARMHF_SYSROOT:-$SOURCE/.cache/sysroot-armhf}

fail() { echo "reproducibility check: $*" >&2; exit 1; }

work=$(mktemp -d -t orvane-elsewhere.XXXXXX)
trap 'rm -rf "$work"' EXIT
copy=$work/a-copy-of-the-tree
mkdir "$copy"
# The sources as they are in this tree, committed or not; no build folders, no caches.
if git -C "$SOURCE" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$SOURCE" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
        tar --null -T - -cf -) | tar -xf - -C "$copy"
else
    (cd "$SOURCE" && tar --exclude='./build*' --exclude=./.cache -cf - .) | tar -xf - -C "$copy"
fi
"$copy/packaging/product_build.sh" "$copy" "$work/out-of-another-name" "$SDK" "$BOARD"

for build in "$BUILD" "$work/out-of-another-name"; do
    root=$work/installed/$(basename "$build")
    DESTDIR=$root cmake --install "$build" --component runtime --prefix /system --strip >/dev/null
    DESTDIR=$root cmake --install "$build" --component debug --prefix /system >/dev/null
done
first=$work/installed/$(basename "$BUILD") second=$work/installed/out-of-another-name
diff -r "$first" "$second" >"$work/differences" || fail "the two builds differ:
$(cat "$work/differences")"
echo "reproducible: $(cd "$first" && find . -type f | wc -l) files byte for byte the same from $SOURCE and $copy"
