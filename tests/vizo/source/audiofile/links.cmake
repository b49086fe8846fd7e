# The audio file tests read what libsndfile writes and let it read what we write.
find_library(DRAVIK_SNDFILE_LIBRARY sndfile REQUIRED)
find_path(DRAVIK_SNDFILE_INCLUDE sndfile.h REQUIRED)
target_include_directories(${program} PRIVATE ${DRAVIK_SNDFILE_INCLUDE})
target_link_libraries(${program} PRIVATE ${DRAVIK_SNDFILE_LIBRARY})

# Stand-ins for the sliced-loop library the REX handler loads at run time, one per case
# the tests need. They land beside the fixture libraries (tests/support/pluginfixture.h).
function(dravik_rex_double name)
    add_library(${name} MODULE "${PROJECT_SOURCE_DIR}/tests/vizo/source/audiofile/rexdouble/rexdouble.cpp")
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_compile_definitions(${name} PRIVATE ${ARGN})
    set_target_properties(${name} PROPERTIES
                          PREFIX ""
                          LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/fixtures"
                          CXX_VISIBILITY_PRESET hidden
                          VISIBILITY_INLINES_HIDDEN ON
                          UNITY_BUILD OFF)
    add_dependencies(${program} ${name})
endfunction()
dravik_rex_double(rexdouble_good REXD_VERSION="1.2.0")
dravik_rex_double(rexdouble_lowest REXD_VERSION="1.1.1")
dravik_rex_double(rexdouble_old REXD_VERSION="1.1.0")
dravik_rex_double(rexdouble_new REXD_VERSION="2.0.0")
dravik_rex_double(rexdouble_noversion)
dravik_rex_double(rexdouble_noexport REXD_VERSION="1.2.0" REXD_NO_RENDER_SLICE=1)
dravik_rex_double(rexdouble_openfails REXD_VERSION="1.2.0" REXD_OPEN_RESULT=0)
# The libsndfile codec module the codec handler tests load (from <build>/Components).
add_dependencies(${program} sndfilecodec)
