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
add_library(zv_geotiff INTERFACE IMPORTED)
target_include_directories(zv_geotiff INTERFACE ${GEOTIFF_INCLUDE_DIR})
target_link_libraries(zv_geotiff INTERFACE ${GEOTIFF_LIBRARY} TIFF::TIFF)
list(APPEND CMAKE_MODULE_PATH /usr/share/cmake/geographiclib)
find_package(GeographicLib REQUIRED)
add_library(zv_geographiclib INTERFACE IMPORTED)
target_include_directories(zv_geographiclib INTERFACE ${GeographicLib_INCLUDE_DIRS})
target_link_libraries(zv_geographiclib INTERFACE ${GeographicLib_LIBRARIES})

set(ZV_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/zv_include)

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
    zv_enable_precompiled_headers(${target})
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
    set(dir ${ZV_INCLUDE_ROOTS}/${target}/${folder})
    file(MAKE_DIRECTORY ${dir})
    foreach(header IN LISTS headers)
        get_filename_component(name ${header} NAME)
        file(CREATE_LINK ${header} ${dir}/${name} SYMBOLIC)
    endforeach()
endfunction()
