#!/usr/bin/env bash
# Installs every Debian package the toolkit needs to build and test.
# Idempotent: prints nothing and touches nothing when all is installed.
set -euo pipefail

PACKAGES=(
    build-essential dpkg-dev cmake ninja-build ccache pkg-config
    clang libclang-rt-14-dev lld
    libtbb-dev
    libgdal-dev gdal-bin proj-bin libgeotiff-dev geotiff-bin libtiff-dev libtiff-tools
    libgeographiclib-dev geographiclib-tools liblcms2-dev libpng-dev pngcheck libjpeg-dev
    libopenjp2-7-dev libopenjp2-tools grokj2k-tools imagemagick netpbm
    libjpeg-turbo-progs libimage-exiftool-perl
    libgtest-dev libgmock-dev libbenchmark-dev
    locales openssl
)
# Outside programs that only the benchmarks compare against.
if [ "${1:-}" = "--bench" ]; then
    PACKAGES+=(libvips-tools time strace python3-gdal)
fi

missing=()
# dpkg-query exits non-zero when any package is unknown to it; that is the
# case we are looking for, so its status must not end the script.
installed=$({ dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true; } |
    awk '$NF == "installed" {print $1}' | sed 's/:.*//')
for pkg in "${PACKAGES[@]}"; do
    if ! grep -qx "$pkg" <<<"$installed"; then
        missing+=("$pkg")
    fi
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A comma-decimal locale lets the locale tests prove that number I/O ignores
# the process locale. Generated once; skipped silently where it cannot be.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
    if [ -f /etc/locale.gen ] && [ "$(id -u)" -eq 0 ]; then
        sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
        grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >>/etc/locale.gen
        locale-gen >/dev/null 2>&1 || true
    fi
fi

# The libraries built from Debian's sources, cached in .cache: the 12-bit
# libjpeg beside the system's 8-bit one (libjpeg-turbo's source) and the
# OpenJPEG the programs link in place of the system's (its source with the
# project's patches). With ZV_SETUP_SANITIZED=1 (the test script) that
# OpenJPEG is built as the sanitized builds link it, under AddressSanitizer
# and under ThreadSanitizer, and not as the optimised build links it, which
# no test runs (the set-up without it makes that one, as scripts/sample.sh
# runs it; scripts/configure-sanitized.sh makes a sanitized one it finds
# missing). They build side by side:
# each spends much of its time unpacking and configuring on one core, which
# the others' compiles fill. The source lists are enabled first, once, as
# each build needs them.
# shellcheck source=deb-src.sh
source "$(dirname "$0")/deb-src.sh"
zv_enable_deb_src openjpeg2
builds=("build-libjpeg12.sh")
if [ "${ZV_SETUP_SANITIZED:-0}" = 1 ]; then
    builds+=("build-openjpeg.sh address" "build-openjpeg.sh thread")
else
    builds+=("build-openjpeg.sh")
fi
pids=()
for build in "${builds[@]}"; do
    # shellcheck disable=SC2086 # the script's name and its argument
    bash "$(dirname "$0")"/$build &
    pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
if ((failed)); then
    echo "setup: a library build failed (above)" >&2
    exit 1
fi
