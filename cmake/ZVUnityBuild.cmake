# Unity builds (CMAKE_UNITY_BUILD, which CI turns on): a target's sources
# compile a batch at a time as one translation unit. The files below define a
# file-local name (an anonymous-namespace helper, a constant, a test fixture)
# that another file of their target also defines, or include a header that
# clashes with another file's; they compile on their own. Named by file name,
# so that a file keeps its place here when it moves to another folder.
set(ZV_UNITY_SKIP_FILES
    # The libraries.
    ZVIOStreamUtils.cpp
    ZVCoordinateConverter.cpp ZVGeoTiffHandle.cpp
    TG2Subband.cpp
    TIFFXImageReader.cpp ZVTIFFTagWriter.cpp
    TG3SingleImageReader.cpp
    ZVIBBBImageWriter.cpp
    J2KCodec.cpp J2KHeaderBoxes.cpp J2KMainHeader.cpp J2KTileParts.cpp JPXBox.cpp
    ZVPixelValueParsing.cpp InfoReport.cpp
    # The tests.
    ZVTestJp2HeaderEdit.cpp
    DynamicRangeFilterTest.cpp ResamplerTest.cpp WatermarkFilterTest.cpp
    J2KProfileWriterTest.cpp JPCReaderTest.cpp JPXBoxTest.cpp
    NitfTreTest.cpp StagedFileTest.cpp TG3PacketDBTest.cpp SubblockDecoderTest.cpp
    ImageStageTest.cpp ImageWriterTest.cpp SampleTest.cpp
    DOQImageTest.cpp LegacyImageTest.cpp
    TIFFInterleavedStripTest.cpp TIFFXImageReaderErrorTest.cpp TIFFXImageReaderTest.cpp
    ImageCreatorWorldFileTest.cpp MyAppRunTest.cpp ZVAppHelperTest.cpp
    TessaraDecodeNitfInputTest.cpp TessaraDecodeOutputTest.cpp
    TessaraDecodeRawInputOutputTest.cpp TessaraDecodeTessaraInputTest.cpp
    TessaraDecodeWindowTest.cpp TessaraInfoProgramTest.cpp TessaraProgramFilesTest.cpp)

# The ThreadSanitizer programs, of a few files each: every file compiles on
# its own.
set(ZV_UNITY_SKIP_TARGETS
    test_tg3_pipeline test_j2k_threads test_warp_threads)

# Marks the listed files of every target in <dir> and below.
function(zv_unity_skip_in_directory dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        if(target IN_LIST ZV_UNITY_SKIP_TARGETS)
            set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        if(NOT sources)
            continue()
        endif()
        foreach(source IN LISTS sources)
            get_filename_component(name ${source} NAME)
            if(name IN_LIST ZV_UNITY_SKIP_FILES)
                set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endforeach()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        zv_unity_skip_in_directory(${subdir})
    endforeach()
endfunction()

if(CMAKE_UNITY_BUILD)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zv_unity_skip_in_directory
                   ${PROJECT_SOURCE_DIR})
endif()
