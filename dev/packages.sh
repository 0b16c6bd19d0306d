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

# install_missing PACKAGE...: installs those of them that are not installed yet.
install_missing() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing: ${missing[*]}"
    # A broken secondary index must not stop the install of what the main one has.
    as_root apt-get update || echo "apt-get update reported a problem; going on with the lists it has"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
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
