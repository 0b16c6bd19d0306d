#!/usr/bin/env bash
# Another program holding the package manager's lock (a desktop's automatic updates do, for minutes after
# boot): an install waits for it, saying so once, and goes on when it is free; stopped while it waits,
# it ends at once and leaves the holder alone. Runs as root only (as CI does): elsewhere the install
# would ask for a password, and the lock is root's to take.
#   dev/tests/package_lock_test.sh
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SKIPPED=77  # ctest's SKIP_RETURN_CODE for this test
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: the package manager's lock is root's to take; this account is not root"
    exit "$SKIPPED"
fi
for tool in apt-get python3 setsid; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool here"; exit "$SKIPPED"; }
done
# shellcheck source=dev/packages.sh
source "$HERE/../packages.sh"
# shellcheck source=dev/tests/expect.sh
source "$HERE/expect.sh"

DEV_SCRATCH=$(mktemp -d -t orvane-lock-test.XXXXXX)
holder=""
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$DEV_SCRATCH"' EXIT

# hold_lock SECONDS: holds dpkg's frontend lock as apt does (an fcntl lock), from the background; says
# "held" on standard output once it has it.
hold_lock() {
    python3 -c "import fcntl, os, sys, time
f = os.open('/var/lib/dpkg/lock-frontend', os.O_RDWR | os.O_CREAT)
fcntl.lockf(f, fcntl.LOCK_EX)
print('held', flush=True)
time.sleep(float(sys.argv[1]))" "$1"
}

# The install of a package that is there already still takes the lock, and changes nothing.
install_installed() { apt_waiting apt-get install -y --no-install-recommends coreutils; }

exec 3< <(hold_lock 4)
holder=$!
read -r -t 10 held <&3
expect "the lock is held" [ "${held:-}" = held ]
started=$SECONDS
install_installed >"$DEV_SCRATCH/waited.log" 2>&1
status=$?
cat "$DEV_SCRATCH/waited.log"
expect "the install went on once the lock was free" [ "$status" -eq 0 ]
expect "after waiting for it" [ $((SECONDS - started)) -ge 2 ]
expect "and said so once" [ "$(grep -c '^== waiting for another package manager to finish...$' "$DEV_SCRATCH/waited.log")" -eq 1 ]
wait "$holder"
holder=""

exec 3< <(hold_lock 60)
holder=$!
held=""
read -r -t 10 held <&3
expect "the lock is held again" [ "$held" = held ]
# Stopped while it waits, as a stop of dev.sh ends its jobs: a TERM to its process group.
setsid bash -c 'source "$1/../packages.sh"; DEV_SCRATCH=$2; apt_waiting apt-get install -y coreutils' _ "$HERE" \
    "$DEV_SCRATCH" >"$DEV_SCRATCH/stopped.log" 2>&1 &
waiter=$!
for _ in $(seq 100); do
    grep -q 'waiting for another package manager' "$DEV_SCRATCH/stopped.log" && break
    sleep 0.1
done
expect "a second install waits" grep -q 'waiting for another package manager' "$DEV_SCRATCH/stopped.log"
kill -TERM -- "-$waiter"
stopped_at=$SECONDS
wait "$waiter"
expect "stopped while it waits, it ends at once" [ $((SECONDS - stopped_at)) -le 5 ]
for _ in $(seq 30); do
    pgrep -s "$waiter" >/dev/null || break
    sleep 0.1
done
expect "leaving no apt-get behind" bash -c '! pgrep -s "$0" >/dev/null' "$waiter"
expect "and the holder as it was" kill -0 "$holder"
expectations_met
