#!/usr/bin/env bash
# dev.sh in a terminal, as people run it: a stage that sets the terminal's modes and reads a line from it
# (as sudo's password prompt does) and one from standard input (as apt-get does when a key was pressed),
# with keys typed while it runs, must finish, with what was typed read where it was meant to be. And a
# stage killed outright before it wrote its result fails the run, in its place in the table, from a
# person's environment as from a bare one.
#   dev/tests/terminal_test.sh
set -uo pipefail
# shellcheck source=dev/tests/terminal.sh
source "$(dirname "$0")/terminal.sh"

in_terminal reads "bash $(quoted "$TREE/dev.sh") fake terminal; echo \"status \$?\" >$(quoted "$BOX/reads/status")"
wait_for "$BOX/reads/mark"
type_keys 'the password\n'
sleep 0.5
type_keys 'an answer\n'
wait_for "$BOX/reads/status" 30
terminal_ended reads
cat "$BOX/reads/screen"
expect "the run ends with status 0" grep -qx "status 0" "$BOX/reads/status"
expect_line "the stage read the line typed at its prompt" '^the stage read from the terminal: the password' \
    "$BOX/reads/screen"
expect_line "the stage read the next line from standard input" '^the stage read from standard input: an answer' \
    "$BOX/reads/screen"
expect_line "the run's table has the stage passed" '^a terminal stage +passed ' "$BOX/reads/screen"

in_terminal dies "bash $(quoted "$TREE/dev.sh") fake dies; echo \"status \$?\" >$(quoted "$BOX/dies/status")"
wait_for "$BOX/dies/status" 30
terminal_ended dies
cat "$BOX/dies/screen"
expect "a run whose stage was killed unrecorded fails" grep -qx "status 1" "$BOX/dies/status"
expect_line "the killed stage is a failed item" '^a dies stage +failed .*exit status 137' "$BOX/dies/screen"
expect_line "the closing line counts it" '^total: 0 passed, 1 failed' "$BOX/dies/screen"

# The same from a bare environment, as a service or a CI runner may give: no HOME, no SHELL.
in_terminal bare "env -u HOME -u SHELL bash $(quoted "$TREE/dev.sh") fake dies; echo \"status \$?\" >$(quoted "$BOX/bare/status")"
wait_for "$BOX/bare/status" 30
terminal_ended bare
cat "$BOX/bare/screen"
expect_line "without HOME, the run still gets to its table" '^total: 0 passed, 1 failed' "$BOX/bare/screen"
expect "and says nothing of a variable it lacks" bash -c '! grep -q "unbound variable" "$0"' "$BOX/bare/screen"
expectations_met
