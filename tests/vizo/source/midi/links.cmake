# The independent-reader check: Debian's python3 with mido (python3-mido) reads files our
# chunk writer makes, and files it writes are flat-read through the small smfcheck program.
add_executable(smfcheck "${PROJECT_SOURCE_DIR}/tests/${path}/smfcheck/smfcheck.cpp")
set_target_properties(smfcheck PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
dravik_link_folders(smfcheck ${folder})
add_dependencies(${program} smfcheck)
find_program(DRAVIK_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(DRAVIK_SYSTEM_PYTHON)
    add_test(NAME smf_mido_check
             COMMAND ${DRAVIK_SYSTEM_PYTHON} "${PROJECT_SOURCE_DIR}/tests/${path}/smf_mido_check.py"
                     $<TARGET_FILE:smfcheck>)
endif()
