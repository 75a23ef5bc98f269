# The library is one static target per layer. Each layer links the layers
# below it PRIVATE and sees only their headers: a target's include root (in
# the build tree) holds links to its own folders' headers and nothing else, so
# an include of a higher layer's header does not compile.

# Third-party packages, found once here and linked by the layers that use them.
find_package(Threads REQUIRED)
find_package(GDAL REQUIRED)
find_package(TIFF REQUIRED)
find_package(TBB REQUIRED)
find_library(GEOTIFF_LIBRARY NAMES geotiff REQUIRED)
find_path(GEOTIFF_INCLUDE_DIR geotiff.h PATH_SUFFIXES geotiff libgeotiff REQUIRED)

# GDAL and libgeotiff as the layers link them: the libraries themselves,
# except in a target whose ZV_LAZY_LIBRARIES property is on (the programs),
# which links the loader (lazyload/) in their place and loads them at their
# first call. Their headers are always there.
set(ZV_LAZY_GDAL AUTO CACHE STRING
    "The programs load GDAL and libgeotiff when a run first calls them: AUTO (where the build allows it), ON or OFF")
set_property(CACHE ZV_LAZY_GDAL PROPERTY STRINGS AUTO ON OFF)
get_target_property(zv_gdal_includes GDAL::GDAL INTERFACE_INCLUDE_DIRECTORIES)
set(zv_when_lazy "$<BOOL:$<TARGET_PROPERTY:ZV_LAZY_LIBRARIES>>")
add_library(zv_gdal INTERFACE IMPORTED)
target_include_directories(zv_gdal INTERFACE ${zv_gdal_includes})
target_link_libraries(zv_gdal INTERFACE "$<IF:${zv_when_lazy},zv_lazyload,GDAL::GDAL>")
add_library(zv_geotiff INTERFACE IMPORTED)
target_include_directories(zv_geotiff INTERFACE ${GEOTIFF_INCLUDE_DIR})
target_link_libraries(zv_geotiff INTERFACE "$<IF:${zv_when_lazy},zv_lazyload,${GEOTIFF_LIBRARY}>"
                                           TIFF::TIFF)
# The libraries the loader stands in for, in the order a symbol both export is
# taken from (libgeotiff first: a run that only writes GeoTIFF keys loads it
# alone).
get_filename_component(zv_geotiff_file ${GEOTIFF_LIBRARY} REALPATH)
get_target_property(zv_gdal_file GDAL::GDAL IMPORTED_LOCATION)
if(NOT zv_gdal_file)
    get_target_property(zv_gdal_file GDAL::GDAL LOCATION)
endif()
get_filename_component(zv_gdal_file ${zv_gdal_file} REALPATH)
set(ZV_LAZY_LIBRARY_FILES ${zv_geotiff_file} ${zv_gdal_file})
# From here on ZV_LAZY_GDAL is ON or OFF (lazyload/ZVLazyOption.cmake).
include(${PROJECT_SOURCE_DIR}/lazyload/ZVLazyOption.cmake)
zv_decide_lazy_gdal(ZV_LAZY_GDAL "${ZV_LAZY_GDAL}" ${zv_gdal_file} ${zv_geotiff_file})
list(APPEND CMAKE_MODULE_PATH /usr/share/cmake/geographiclib)
find_package(GeographicLib REQUIRED)
add_library(zv_geographiclib INTERFACE IMPORTED)
target_include_directories(zv_geographiclib INTERFACE ${GeographicLib_INCLUDE_DIRS})
target_link_libraries(zv_geographiclib INTERFACE ${GeographicLib_LIBRARIES})
find_package(PkgConfig REQUIRED)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET GLOBAL lcms2)

# OpenJPEG: the project's build of Debian's source package with the
# project's patches (scripts/build-openjpeg.sh, which scripts/setup.sh runs),
# never the system's, whose decoder ends the process on some damaged data. A
# sanitized build links the build made under the same sanitizer. Not a cache
# entry: the build follows the sanitizer, in a folder configured before too.
if(ZV_SANITIZE)
    set(ZV_OPENJPEG_DIR ${PROJECT_SOURCE_DIR}/.cache/openjpeg-address)
    set(zv_openjpeg_script "scripts/build-openjpeg.sh address")
elseif(ZV_TSAN)
    set(ZV_OPENJPEG_DIR ${PROJECT_SOURCE_DIR}/.cache/openjpeg-thread)
    set(zv_openjpeg_script "scripts/build-openjpeg.sh thread")
else()
    set(ZV_OPENJPEG_DIR ${PROJECT_SOURCE_DIR}/.cache/openjpeg)
    set(zv_openjpeg_script "scripts/build-openjpeg.sh")
endif()
if(NOT EXISTS ${ZV_OPENJPEG_DIR}/lib/libopenjp2.so.7 OR
   NOT EXISTS ${ZV_OPENJPEG_DIR}/include/openjpeg-2.5/openjpeg.h)
    message(FATAL_ERROR "OpenJPEG: the project's build is not in ${ZV_OPENJPEG_DIR}; "
                        "make it with bash scripts/setup.sh (or bash ${zv_openjpeg_script})")
endif()
message(STATUS "OpenJPEG: ${ZV_OPENJPEG_DIR}")
add_library(zv_openjp2 SHARED IMPORTED GLOBAL)
set_target_properties(zv_openjp2 PROPERTIES
    IMPORTED_LOCATION ${ZV_OPENJPEG_DIR}/lib/libopenjp2.so.7
    IMPORTED_SONAME libopenjp2.so.7
    INTERFACE_INCLUDE_DIRECTORIES ${ZV_OPENJPEG_DIR}/include/openjpeg-2.5)
# GDAL needs libopenjp2.so.7 too (its JPEG 2000 driver). Every program that
# links GDAL links this build itself, so the loader, which loads a program's
# own libraries before theirs, has it in place when GDAL asks for the soname
# and gives GDAL the same copy. The run path goes in as DT_RPATH, which also
# holds for the libraries' own look-ups and outranks LD_LIBRARY_PATH.
set_property(TARGET GDAL::GDAL APPEND PROPERTY INTERFACE_LINK_LIBRARIES zv_openjp2)
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:--disable-new-dtags>")

set(ZV_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/zv_include)
# The layer graph: each layer and program, its folders and the layers it
# links, as the CMakeLists name them. Written when the configure run ends;
# cmake/check_layers.sh and cmake/check_architecture.sh read it.
set(ZV_LAYER_GRAPH ${PROJECT_BINARY_DIR}/zv_layers.txt)

# zv_graph_node(<target>): the target is a node of the layer graph.
function(zv_graph_node target)
    set_property(GLOBAL APPEND PROPERTY ZV_GRAPH_NODES ${target})
endfunction()

# zv_graph_folder(<target> <folder>): the folder's sources belong to the node.
function(zv_graph_folder target folder)
    set_property(TARGET ${target} APPEND PROPERTY ZV_GRAPH_FOLDERS ${folder})
endfunction()

# zv_add_layer(<target> [DEPENDS <layer>...]): a layer's static library, with
# PRIVATE links to the lower layers it includes. Its folders add themselves
# with zv_layer_folder.
function(zv_add_layer target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPENDS")
    add_library(${target} STATIC)
    set(root ${ZV_INCLUDE_ROOTS}/${target})
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PRIVATE ${arg_DEPENDS})
    zv_share_precompiled_headers(${target} layers)
    zv_graph_node(${target})
endfunction()

# zv_layer_folder(<target>): the calling folder's sources into the layer, and
# its headers (this folder only, not the folders below it) into the layer's
# include root under the folder's path from the top, so that includes keep
# the form "folder/Header.h".
function(zv_layer_folder target)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    target_sources(${target} PRIVATE ${sources})
    # Lists included by headers (*.def) are headers too.
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h
         ${CMAKE_CURRENT_SOURCE_DIR}/*.def)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    zv_graph_folder(${target} ${folder})
    set(dir ${ZV_INCLUDE_ROOTS}/${target}/${folder})
    file(MAKE_DIRECTORY ${dir})
    foreach(header IN LISTS headers)
        get_filename_component(name ${header} NAME)
        file(CREATE_LINK ${header} ${dir}/${name} SYMBOLIC)
    endforeach()
endfunction()

# zv_linked_nodes(<target> <out>): the graph nodes the target links, also
# those an interface library it links gathers (zvtessara).
function(zv_linked_nodes target out)
    get_property(nodes GLOBAL PROPERTY ZV_GRAPH_NODES)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
        get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    set(found)
    foreach(link IN LISTS links)
        if(link IN_LIST nodes)
            list(APPEND found ${link})
        elseif(TARGET ${link})
            get_target_property(link_type ${link} TYPE)
            get_target_property(imported ${link} IMPORTED)
            if(link_type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
                zv_linked_nodes(${link} gathered)
                list(APPEND found ${gathered})
            endif()
        endif()
    endforeach()
    list(REMOVE_DUPLICATES found)
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Writes the layer graph, one line per node: the target, its folders and the
# nodes it links, separated by tabs (lists by spaces). The file changes only
# when the graph does.
function(zv_write_layer_graph)
    get_property(nodes GLOBAL PROPERTY ZV_GRAPH_NODES)
    set(text "# The layer graph, written by CMake (cmake/ZVLibrary.cmake).\n")
    string(APPEND text "# target<TAB>folders<TAB>linked layers\n")
    foreach(node IN LISTS nodes)
        get_target_property(folders ${node} ZV_GRAPH_FOLDERS)
        if(NOT folders)
            set(folders)
        endif()
        zv_linked_nodes(${node} links)
        list(JOIN folders " " folder_text)
        list(JOIN links " " link_text)
        string(APPEND text "${node}\t${folder_text}\t${link_text}\n")
    endforeach()
    set(old "")
    if(EXISTS ${ZV_LAYER_GRAPH})
        file(READ ${ZV_LAYER_GRAPH} old)
    endif()
    if(NOT old STREQUAL text)
        file(WRITE ${ZV_LAYER_GRAPH} "${text}")
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zv_write_layer_graph)
