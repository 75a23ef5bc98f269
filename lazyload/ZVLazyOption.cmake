# Whether the programs load GDAL and libgeotiff at their first call
# (ZV_LAZY_GDAL: AUTO, the default, ON or OFF). The loader's trampolines are
# x86-64 code, its libraries must be shared ones, and its build check
# (cmake/make_lazy_trampolines.sh) reads the machine code of the layers'
# archives for addresses of the libraries' functions: link-time optimisation
# leaves none in them (GIMPLE or bitcode, compiled when the programs link),
# and -fno-plt calls the libraries through loads of their addresses that the
# check cannot tell from an address kept. Where one of those holds, AUTO
# links the libraries directly, saying why, and ON stops here, naming it.

# Sets <result> to why the loader cannot be built here, or to "" if it can,
# and <result>_KIND to how a build that turns it off says so: STATUS where
# that is the build's ordinary form (another processor, a static library),
# WARNING where a flag costs it. Reads the processor, the two libraries'
# files, the link-time optimisation settings and the compile and link flags
# of the build's configurations.
function(zv_lazy_gdal_obstacle result gdal_file geotiff_file)
    set(${result} "" PARENT_SCOPE)
    set(${result}_KIND STATUS PARENT_SCOPE)
    if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
        set(${result} "the trampolines are x86-64 code, not ${CMAKE_SYSTEM_PROCESSOR}"
            PARENT_SCOPE)
        return()
    endif()
    foreach(file IN ITEMS "${gdal_file}" "${geotiff_file}")
        if(NOT file MATCHES "\\.so(\\.[0-9]+)*$")
            set(${result} "${file} is not a shared library: there is nothing to load at run time"
                PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${result}_KIND WARNING PARENT_SCOPE)
    # The configurations built: all of a multi-config generator's, else the
    # one chosen, else none (a placeholder whose flags nothing sets, so that
    # the loop reads the common ones).
    if(CMAKE_CONFIGURATION_TYPES)
        set(configs ${CMAKE_CONFIGURATION_TYPES})
    elseif(CMAKE_BUILD_TYPE)
        set(configs ${CMAKE_BUILD_TYPE})
    else()
        set(configs NONE)
    endif()
    foreach(config IN LISTS configs)
        string(TOUPPER "${config}" suffix)
        foreach(variable IN ITEMS CMAKE_INTERPROCEDURAL_OPTIMIZATION
                                  CMAKE_INTERPROCEDURAL_OPTIMIZATION_${suffix})
            if(${variable})
                set(${result} "${variable} is on: link-time optimisation leaves the layers' archives without the machine code the loader's build check reads"
                    PARENT_SCOPE)
                return()
            endif()
        endforeach()
        # Each chain of flags as the compiler or linker reads it, the later
        # flag winning (-fno-lto after -flto turns it off again).
        foreach(chain IN ITEMS CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS)
            set(lto "")
            set(noplt "")
            foreach(variable IN ITEMS ${chain} ${chain}_${suffix})
                separate_arguments(flags UNIX_COMMAND "${${variable}}")
                foreach(flag IN LISTS flags)
                    if(flag MATCHES "^-flto(=.*)?$")
                        set(lto "${flag} in ${variable}")
                    elseif(flag STREQUAL "-fno-lto")
                        set(lto "")
                    elseif(flag STREQUAL "-fno-plt")
                        set(noplt "${flag} in ${variable}")
                    elseif(flag STREQUAL "-fplt")
                        set(noplt "")
                    endif()
                endforeach()
            endforeach()
            if(lto)
                set(${result} "${lto}: link-time optimisation leaves the layers' archives without the machine code the loader's build check reads"
                    PARENT_SCOPE)
                return()
            endif()
            if(noplt)
                set(${result} "${noplt}: calls into the libraries then load their addresses, which the loader's build check cannot tell from an address kept"
                    PARENT_SCOPE)
                return()
            endif()
        endforeach()
    endforeach()
endfunction()

# Sets <result> to ON or OFF from the request (ZV_LAZY_GDAL's value): AUTO
# turns the loader off where it cannot be built, saying why; ON stops there.
function(zv_decide_lazy_gdal result request gdal_file geotiff_file)
    string(TOUPPER "${request}" request)
    if(NOT request STREQUAL "AUTO" AND NOT request)
        set(${result} OFF PARENT_SCOPE)
        return()
    endif()
    zv_lazy_gdal_obstacle(obstacle "${gdal_file}" "${geotiff_file}")
    if(obstacle STREQUAL "")
        set(${result} ON PARENT_SCOPE)
    elseif(request STREQUAL "AUTO")
        message(${obstacle_KIND} "GDAL and libgeotiff linked directly (ZV_LAZY_GDAL=AUTO): ${obstacle}")
        set(${result} OFF PARENT_SCOPE)
    else()
        message(FATAL_ERROR "ZV_LAZY_GDAL=${request} cannot be built: ${obstacle}. "
                            "Configure with -DZV_LAZY_GDAL=OFF (or AUTO) to link GDAL and "
                            "libgeotiff directly.")
    endif()
endfunction()
