# The one static library that both programs link: every subsystem's sources,
# found by folder so that a new file needs no edit here.
set(ZV_LIBRARY_DIRS support core metadata tessara formats filters nitf j2k)

set(ZV_LIBRARY_SOURCES)
foreach(dir IN LISTS ZV_LIBRARY_DIRS)
    file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND ZV_LIBRARY_SOURCES ${dir_sources})
endforeach()
# The shared tool layer lives at the top of zv_app_tessara_sdkApps; the two
# programs' own folders below it are not part of the library.
file(GLOB ZV_TOOL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/zv_app_tessara_sdkApps/*.cpp)
list(APPEND ZV_LIBRARY_SOURCES ${ZV_TOOL_SOURCES})

add_library(zvtessara STATIC ${ZV_LIBRARY_SOURCES})
zv_enable_precompiled_headers(zvtessara)
target_include_directories(zvtessara PUBLIC ${PROJECT_SOURCE_DIR})
find_package(Threads REQUIRED)
target_link_libraries(zvtessara PUBLIC Threads::Threads)
find_package(GDAL REQUIRED)
target_link_libraries(zvtessara PUBLIC GDAL::GDAL)

# Imaging libraries the format readers and writers sit on.
find_package(TIFF REQUIRED)
find_library(GEOTIFF_LIBRARY NAMES geotiff REQUIRED)
find_path(GEOTIFF_INCLUDE_DIR geotiff.h PATH_SUFFIXES geotiff libgeotiff REQUIRED)
find_package(TBB REQUIRED)
list(APPEND CMAKE_MODULE_PATH /usr/share/cmake/geographiclib)
find_package(GeographicLib REQUIRED)
target_include_directories(zvtessara PUBLIC ${GEOTIFF_INCLUDE_DIR} ${GeographicLib_INCLUDE_DIRS})
target_link_libraries(zvtessara PUBLIC TIFF::TIFF ${GEOTIFF_LIBRARY} TBB::tbb ${GeographicLib_LIBRARIES})
