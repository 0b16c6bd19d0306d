# shellcheck shell=bash
# ./dev.sh shell: builds natively if needed, installs the tree as the demo does, and opens a shell on the
# simulated platform (shell/session.sh) where the installed programs and modules can be tried by hand.
# Needs: builds.sh and install_checks.sh sourced (native, stage_native).

shell_session() {
    native >/dev/null
    stage_native
    "$ROOT/shell/session.sh" "$ROOT/build" "$STAGE_SDK" "$STAGE_PHONE/system"
}
