#!/usr/bin/env bash
# Sourced by the scripts that build a library from Debian's source package.
# zv_enable_deb_src <source package>: makes `apt-get source` find the package,
# deriving a source entry from every binary entry of the machine's own apt
# lists when none is enabled (needs root or sudo).
zv_enable_deb_src() {
    if apt-get source --print-uris "$1" >/dev/null 2>&1; then
        return 0
    fi
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    echo "enabling Debian source lists" >&2
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            $sudo tee /etc/apt/sources.list.d/zv-deb-src.sources >/dev/null
    fi
    if [[ -f /etc/apt/sources.list ]] && grep -q '^deb ' /etc/apt/sources.list; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
            $sudo tee /etc/apt/sources.list.d/zv-deb-src.list >/dev/null
    fi
    $sudo apt-get update -qq
}
