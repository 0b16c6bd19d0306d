# shellcheck shell=bash
# Installs Debian packages this machine lacks, and names the machine's own Debian mirror.
# Needs: dpkg and apt-get; root, or sudo. The mirror is read from the machine's apt sources at run time,
# never written into the repository.

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "dev.sh must install packages: run it as root, or install sudo" >&2
        return 1
    fi
}

# How long apt may wait for another package manager (a desktop's automatic updates hold its lock for
# minutes after boot); a stop ends the wait at once.
APT_LOCK_WAIT_SECONDS=3600

# apt_waiting apt-get ARGUMENT...: runs apt-get as root. Where it ends because another program holds its
# lock ("Could not get lock", its own verdict), it says so once and waits: with apt's own setting for it
# (DPkg::Lock::Timeout, the lock of installs), and for apt-get update, which has none for its lists, by
# asking again every 2 seconds. Its output is shown as it comes.
apt_waiting() {
    local log status=0 said=0 waited=0
    log=$(mktemp -p "$DEV_SCRATCH" apt.XXXXXX)
    while :; do
        # apt-get's own status, whatever pipefail and errexit say in the caller.
        { as_root env DEBIAN_FRONTEND=noninteractive "$@" 2>&1 | tee "$log"; status=${PIPESTATUS[0]}; } || true
        if [ "$status" -eq 0 ] || ! grep -q 'Could not get lock' "$log" || [ "$waited" -ge "$APT_LOCK_WAIT_SECONDS" ]; then
            break
        fi
        if [ "$said" = 0 ]; then
            echo "== waiting for another package manager to finish..." >&2  # seen where the output is set aside
            said=1
        fi
        if [ "$2" = install ]; then
            set -- "$1" -o "DPkg::Lock::Timeout=$APT_LOCK_WAIT_SECONDS" "${@:2}"
            waited=$APT_LOCK_WAIT_SECONDS
        else
            sleep 2
            waited=$((waited + 2))
        fi
    done
    rm -f "$log"
    return "$status"
}

# install_missing PACKAGE...: installs those of them that are not installed yet.
install_missing() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing: ${missing[*]}"
    # A broken secondary index must not stop the install of what the main one has.
    apt_waiting apt-get update || echo "apt-get update reported a problem; going on with the lists it has"
    apt_waiting apt-get install -y --no-install-recommends "${missing[@]}"
}

apt_mirror() {
    local mirror=""
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
    fi
    if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
        mirror=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
    fi
    [ -n "$mirror" ] || { echo "no Debian mirror found in the apt sources" >&2; return 1; }
    echo "$mirror"
}
