#!/bin/bash
# The configure run's choice of ZV_LAZY_GDAL (lazyload/ZVLazyOption.cmake)
# over made-up settings: a build the loader's check cannot read (link-time
# optimisation, -fno-plt, in any flags a configuration uses) or cannot use
# (a static library, another processor) turns it off under AUTO, saying why,
# and stops the configure run under ON, naming the cause; OFF is never
# questioned.
# Usage: lazy_gdal_option_test.sh <source-root>
set -uo pipefail
root=$1
# shellcheck source-path=SCRIPTDIR source=check_test_common.sh
source "$(dirname "$0")/check_test_common.sh"

cat >"$work/decide.cmake" <<EOF
include($root/lazyload/ZVLazyOption.cmake)
zv_decide_lazy_gdal(decision "\${REQUEST}" "\${GDAL}" /usr/lib/libgeotiff.so.5.2.1)
message(STATUS "decided \${decision}")
EOF

# decide <request> <-Dsetting>...: the decision, then the messages on one
# line, each led by its kind ("decided OFF WARNING: ..."); the status is the
# configure run's.
# shellcheck disable=SC2317 # run through expect
decide() {
    local request=$1 output status
    shift
    output=$(cmake -DREQUEST="$request" -DCMAKE_SYSTEM_PROCESSOR=x86_64 \
        -DGDAL=/usr/lib/libgdal.so.32.3.6 "$@" -P "$work/decide.cmake" 2>&1)
    status=$?
    printf '%s %s\n' "$(sed -n 's/^-- decided /decided /p' <<<"$output")" \
        "$(grep -v '^-- decided ' <<<"$output" |
            sed -E 's/^CMake (Warning|Error) at .*\(message\):$/\U\1:/; s/^-- /STATUS: /' |
            tr -s '\n ' ' ')"
    return "$status"
}

# what | request | pass or fail | text | settings, split by |
while IFS='|' read -r what request wanted text settings; do
    IFS='|' read -r -a settings <<<"$settings"
    expect "$what" "$wanted" "$text" decide "$request" "${settings[@]}"
done <<'EOF'
plain flags keep the loader|AUTO|pass|decided ON|-DCMAKE_CXX_FLAGS=-O2
LTO in the flags turns AUTO off, warned|AUTO|pass|decided OFF WARNING: GDAL and libgeotiff linked directly (ZV_LAZY_GDAL=AUTO): -flto=thin in CMAKE_CXX_FLAGS: link-time|-DCMAKE_CXX_FLAGS=-flto=thin
LTO in the configuration's flags stops ON, named|ON|fail|ERROR: ZV_LAZY_GDAL=ON cannot be built: -flto in CMAKE_CXX_FLAGS_RELEASE|-DCMAKE_BUILD_TYPE=Release|-DCMAKE_CXX_FLAGS_RELEASE=-O2 -flto
-fno-lto after -flto keeps the loader|ON|pass|decided ON|-DCMAKE_BUILD_TYPE=Release|-DCMAKE_CXX_FLAGS=-flto|-DCMAKE_CXX_FLAGS_RELEASE=-O2 -fno-lto
LTO in the linker flags stops ON, named|ON|fail|ERROR: ZV_LAZY_GDAL=ON cannot be built: -flto=auto in CMAKE_EXE_LINKER_FLAGS|-DCMAKE_EXE_LINKER_FLAGS=-flto=auto
interprocedural optimisation stops ON, named|ON|fail|ERROR: ZV_LAZY_GDAL=ON cannot be built: CMAKE_INTERPROCEDURAL_OPTIMIZATION is on|-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON
a multi-config generator's configurations are all read|AUTO|pass|decided OFF WARNING: GDAL and libgeotiff linked directly (ZV_LAZY_GDAL=AUTO): CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELWITHDEBINFO is on|-DCMAKE_CONFIGURATION_TYPES=Debug;RelWithDebInfo|-DCMAKE_INTERPROCEDURAL_OPTIMIZATION_RELWITHDEBINFO=ON
-fno-plt turns AUTO off, warned|AUTO|pass|decided OFF WARNING: GDAL and libgeotiff linked directly (ZV_LAZY_GDAL=AUTO): -fno-plt in CMAKE_C_FLAGS: calls|-DCMAKE_C_FLAGS=-fno-plt
-fno-plt stops ON, named|on|fail|ERROR: ZV_LAZY_GDAL=ON cannot be built: -fno-plt in CMAKE_CXX_FLAGS|-DCMAKE_CXX_FLAGS=-O2 -fno-plt
a static GDAL turns AUTO off, said|AUTO|pass|decided OFF STATUS: GDAL and libgeotiff linked directly (ZV_LAZY_GDAL=AUTO): /usr/lib/libgdal.a is not a shared library|-DGDAL=/usr/lib/libgdal.a
another processor stops ON, named|ON|fail|ERROR: ZV_LAZY_GDAL=ON cannot be built: the trampolines are x86-64 code, not aarch64|-DCMAKE_SYSTEM_PROCESSOR=aarch64
OFF is never questioned|OFF|pass|decided OFF|-DCMAKE_CXX_FLAGS=-flto
EOF

exit $((failures > 0))
