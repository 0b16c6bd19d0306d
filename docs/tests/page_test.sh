#!/usr/bin/env bash
# Runs the examples of one page of docs/ as a test: every indented "$ " command of the page's plain ```
# blocks runs with cram3 (Debian's python3-cram) inside a shell on the simulated platform (shell/session.sh,
# on the staged install in BUILD_DIR/stage, as ./dev.sh shell installs it), and its output must be the
# lines the page shows under it. A page that shows example programs (```cpp blocks whose first line is
# "// NAME.cpp: ...") has each saved as NAME.cpp in the folder its commands run in, and its own commands
# build it against the staged SDK, as a reader would. A difference fails with cram's diff, which names
# the page and the line; a command in a fence where cram cannot see it fails the page too.
#   docs/tests/page_test.sh BUILD_DIR PAGE [--update]
# BUILD_DIR is a native build with its staged install (ctest's fixture staged_install). With --update,
# the page's outputs are replaced with what the commands print now (cram's -i -y), for whoever changed
# what they print: read the diff after.
set -uo pipefail
BUILD=$(cd "${1:?usage: page_test.sh BUILD_DIR PAGE [--update]}" && pwd)
PAGE=${2:?usage: page_test.sh BUILD_DIR PAGE [--update]}
UPDATE=${3:-}
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
NAME=docs/$(basename "$PAGE")
command -v cram3 >/dev/null || { echo "$NAME: cram3 is not installed (Debian's python3-cram)"; exit 1; }

work=$(mktemp -d -t orvane-page.XXXXXX)
trap 'rm -rf "$work"' EXIT
STAGE=$BUILD/stage  # the staged install (ctest's fixture staged_install), as ./dev.sh installs it
mkdir -p "$work/pages/docs"

# A command that cram cannot see never runs, and its page would pass: one in a fence with a language tag,
# or in a fence indented under a list item, fails the page.
unseen=$(awk '
    /^```$/ && fenced == "" { fenced = "commands"; next }
    /^```/ && fenced == "" { fenced = "tagged"; next }
    /^```$/ { fenced = ""; next }
    /^ +```/ { indented = !indented; next }
    (fenced == "tagged" || indented) && /^ *\$ / { print name ":" NR ": " $0 }' name="$NAME" "$ROOT/$NAME")
if [ -n "$unseen" ]; then
    echo "$unseen"
    echo "$NAME: the commands above are in a tagged or indented fence, where they never run: put them in a plain one"
    exit 1
fi

# cram runs the page from its own temporary folder and leaves PAGE.err beside a page that differs, so it
# runs a copy. It takes every indented line for a command or its output, wherever it stands: in the copy
# each indented line outside the plain ``` blocks of commands (the example program's, a list item's
# second line) starts with HIDDEN instead, on the same line number; an update takes the mark off again.
HIDDEN='@@not-an-example@@'
awk -v hidden="$HIDDEN" '
    /^```$/ && fenced == "" { fenced = "commands"; print; next }
    /^```/ && fenced == "" { fenced = "other"; print; next }
    /^```$/ { fenced = ""; print; next }
    fenced != "commands" && /^ / { print hidden $0; next }
    { print }' "$ROOT/$NAME" >"$work/pages/$NAME"

# The example programs the page shows (each ```cpp block), saved under their names as a reader saves them;
# the page's own commands build and run them. cram runs the commands in a folder it makes itself: the
# shell it is given puts the programs there first.
mkdir "$work/examples"
for first in $(awk '/^```cpp$/ { print NR + 1 }' "$ROOT/$NAME"); do
    program=$(sed -n "${first}s|^// \([a-z_]*\)\.cpp: .*|\1|p" "$ROOT/$NAME")
    [ -n "$program" ] || { echo "$NAME:$first: the example program's first line names no NAME.cpp"; exit 1; }
    awk -v first="$first" 'NR >= first { if (/^```$/) exit; print }' "$ROOT/$NAME" >"$work/examples/$program.cpp"
done
cat >"$work/shell" <<SHELL
#!/bin/bash
cp -R "$work/examples/." .
exec /bin/bash "\$@"
SHELL
chmod +x "$work/shell"

"$ROOT/shell/session.sh" "$BUILD" "$STAGE/sdk" "$STAGE/phone/system" >"$work/out" 2>&1 <<COMMANDS
cd "$work/pages" && cram3 --shell="$work/shell" ${UPDATE:+-i -y} "$NAME"
COMMANDS
status=$?
cat "$work/out"
if [ "$UPDATE" = --update ]; then
    sed "s/^$HIDDEN//" "$work/pages/$NAME" >"$ROOT/$NAME"
    echo "$NAME: outputs updated; see git diff $NAME"
    exit 0
fi
if [ "$status" -ne 0 ]; then
    echo "$NAME: its examples differ from what the commands print now (above: the page, then + what they print)"
    exit 1
fi
grep -q '^# Ran 1 tests, 0 skipped, 0 failed\.$' "$work/out" || { echo "$NAME: cram ran no test"; exit 1; }
echo "$NAME: every example prints what the page shows"
