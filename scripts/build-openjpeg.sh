#!/usr/bin/env bash
# Builds the OpenJPEG the programs, tests and fuzz targets link: Debian's own
# source package of the library (apt-get source openjpeg2, so Debian's
# security fixes come with it) with the project's patches in
# scripts/patches/openjpeg applied, built as Debian builds it (its compiler
# flags, assertions on) as the shared library libopenjp2.so.7. The programs
# find it through their run path, and GDAL, which needs the same soname, is
# given the copy already loaded: one OpenJPEG in the process.
#
#   scripts/build-openjpeg.sh            .cache/openjpeg (gcc, as Debian)
#   scripts/build-openjpeg.sh address    .cache/openjpeg-address (clang,
#       AddressSanitizer and the fuzzer's coverage, for the sanitized test
#       and fuzz build)
#   scripts/build-openjpeg.sh thread     .cache/openjpeg-thread (clang,
#       ThreadSanitizer, for the ThreadSanitizer build)
#
# Each holds lib/libopenjp2.so.7 and include/openjpeg-2.5/. The patches apply
# with no fuzz to the source version they were made for
# (scripts/apply-openjpeg-patches.sh); on another they are tried, and the
# set-up stops where one does not apply. A build is kept while the source
# package's version, the patches and the scripts are those it was made from
# (its stamp file), and made again otherwise. When no deb-src entry is
# enabled, one is derived from the machine's own apt sources (needs root or
# sudo). Called by scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
kind=${1:-release}
case $kind in
release) PREFIX_DIR=${ZV_OPENJPEG_DIR:-$ROOT/.cache/openjpeg} ;;
address) PREFIX_DIR=${ZV_OPENJPEG_ADDRESS_DIR:-$ROOT/.cache/openjpeg-address} ;;
thread) PREFIX_DIR=${ZV_OPENJPEG_THREAD_DIR:-$ROOT/.cache/openjpeg-thread} ;;
*)
    echo "build-openjpeg: unknown kind '$kind' (release, address or thread)" >&2
    exit 2
    ;;
esac

# What the build is made from: the source package's version, the patches and
# the scripts.
# shellcheck source=deb-src.sh
source scripts/deb-src.sh
zv_enable_deb_src openjpeg2
version=$(apt-get source --print-uris openjpeg2 2>/dev/null |
    sed -n "s/.* openjpeg2_\(.*\)\.dsc .*/\1/p" | head -1)
if [[ -z $version ]]; then
    echo "build-openjpeg: apt-get source finds no openjpeg2" >&2
    exit 1
fi
patches=("$ROOT"/scripts/patches/openjpeg/*.patch)
stamp="$kind $version $(cat "$ROOT/scripts/build-openjpeg.sh" \
    "$ROOT/scripts/apply-openjpeg-patches.sh" "$ROOT/scripts/patches/openjpeg/source-version" \
    "${patches[@]}" | sha256sum | cut -c1-16)"
if [[ -f $PREFIX_DIR/lib/libopenjp2.so.7 && -f $PREFIX_DIR/stamp ]] &&
    [[ "$(cat "$PREFIX_DIR/stamp")" == "$stamp" ]]; then
    exit 0
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
if ! apt-get source -qq openjpeg2 >apt-source.log 2>&1; then
    cat apt-source.log >&2
fi
SRC=$(find . -maxdepth 1 -type d -name 'openjpeg2-*' | head -1)
if [[ -z $SRC ]]; then
    echo "build-openjpeg: apt-get source openjpeg2 gave no source tree" >&2
    exit 1
fi
if ! bash "$ROOT/scripts/apply-openjpeg-patches.sh" "$SRC"; then
    echo "build-openjpeg: the project's patches do not fit this OpenJPEG source (above)" >&2
    exit 1
fi

# Debian's flags (debian/rules: dpkg-buildflags, build type None, hidden
# visibility); no NDEBUG, so the library's assertions stay on.
# The file-prefix map, which only names the source folder in the debugging
# information, is left out: it holds the temporary folder's name, which would
# keep the compiler cache from recognising the same sources.
cflags="$(dpkg-buildflags --get CFLAGS | sed 's/-ffile-prefix-map=[^ ]*//')"
cflags="$cflags $(dpkg-buildflags --get CPPFLAGS) -fvisibility=hidden"
ldflags=$(dpkg-buildflags --get LDFLAGS)
compiler=(-DCMAKE_C_COMPILER=gcc)
# A sanitizer's flags go with the build type's flags, which CMake's checks of
# the system do not take: each check links a program, far slower with the
# sanitizer's runtime, and finds the same headers and functions without it.
sanitizer=""
if [[ $kind == address ]]; then
    # AddressSanitizer and the fuzzer's coverage, as the project's sanitized
    # build compiles its own code (scripts/configure-sanitized.sh), so that
    # memory faults inside the decoder show. Not UndefinedBehaviorSanitizer:
    # OpenJPEG 2.5.0 trips it on valid codestreams (an offset added to a null
    # pointer in t1.c, sums of uninitialised samples overflowing in dwt.c),
    # which would end every test that decodes one.
    sanitizer="-fsanitize=address -fno-omit-frame-pointer -fsanitize=fuzzer-no-link"
    sanitizer="$sanitizer -gline-tables-only"
    compiler=(-DCMAKE_C_COMPILER=clang)
elif [[ $kind == thread ]]; then
    # ThreadSanitizer, as the project's ThreadSanitizer build compiles its
    # own code, so that the library's threads (its code-block jobs, and the
    # window's wavelet, colour transform and level shift of the project's
    # patches) are checked with the project's.
    sanitizer="-fsanitize=thread -fno-omit-frame-pointer -gline-tables-only"
    compiler=(-DCMAKE_C_COMPILER=clang)
fi
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=$WORK CCACHE_NOHASHDIR=1
fi

# The steps' output goes to a log, shown when one fails.
log=$WORK/build.log
run() {
    if ! "$@" >>"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "build-openjpeg: failed: $*" >&2
        exit 1
    fi
}
run cmake -S "$SRC" -B build -G Ninja "${compiler[@]}" "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="$cflags" -DCMAKE_C_FLAGS_NONE="$sanitizer" \
    -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_SKIP_RPATH=ON \
    -DBUILD_SHARED_LIBS=ON -DBUILD_STATIC_LIBS=OFF -DBUILD_CODEC=OFF \
    -DBUILD_JPIP=OFF -DBUILD_JAVA=OFF -DBUILD_TESTING=OFF -DBUILD_DOC=OFF \
    -DCMAKE_INSTALL_PREFIX="$WORK/install" -DOPENJPEG_INSTALL_LIB_DIR=lib -Wno-dev
run cmake --build build
run cmake --install build

# Put in place whole: a build interrupted before here leaves the old one.
rm -rf "$PREFIX_DIR.tmp"
mkdir -p "$PREFIX_DIR.tmp"
cp -a install/lib install/include "$PREFIX_DIR.tmp/"
echo "$stamp" >"$PREFIX_DIR.tmp/stamp"
rm -rf "$PREFIX_DIR"
mv "$PREFIX_DIR.tmp" "$PREFIX_DIR"
echo "build-openjpeg: OpenJPEG $version ($kind) in $PREFIX_DIR" >&2
