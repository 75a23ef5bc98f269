# Precompiled headers: the standard headers that nearly every translation unit
# parses (and GoogleTest in the tests) are compiled once per target instead of
# once per file. Parsing them was most of the build time of a test file.
set(ZV_PCH_STANDARD_HEADERS
    <algorithm> <array> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
    <cstring> <limits> <memory> <mutex> <new> <string> <string_view> <utility>
    <vector>)

# Without the timestamp the compiler cache can reuse objects built against
# the header (the target that builds it and those that reuse it alike).
function(zv_pch_without_timestamp target)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_compile_options(${target} PRIVATE
                               "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
    endif()
endfunction()

function(zv_enable_precompiled_headers target)
    target_precompile_headers(${target} PRIVATE ${ZV_PCH_STANDARD_HEADERS} ${ARGN})
    zv_pch_without_timestamp(${target})
endfunction()

# zv_share_precompiled_headers(<target> <group> [<header>...]): targets of one
# group compile with the same flags, so the group's first target builds the
# precompiled header and the others reuse it instead of building their own.
function(zv_share_precompiled_headers target group)
    get_property(owner GLOBAL PROPERTY ZV_PCH_OWNER_${group})
    if(owner)
        target_precompile_headers(${target} REUSE_FROM ${owner})
        zv_pch_without_timestamp(${target})
    else()
        zv_enable_precompiled_headers(${target} ${ARGN})
        set_property(GLOBAL PROPERTY ZV_PCH_OWNER_${group} ${target})
    endif()
endfunction()
