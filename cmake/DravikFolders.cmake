# Source folders and the libraries they make.
#
# Each source folder is one OBJECT library named after its path without "source"
# (frame/source/base -> frame_base). The folders of one top-level folder (platform,
# frame, and later vizo) are then linked into ONE shared library of that name
# (libframe.so, ...), which the program, the benchmarks, the fuzz targets and every test
# program link: product code is compiled once per configuration, and since a shared
# library keeps every object it holds, each class's static registration is present
# wherever the library is loaded. Folders may use each other in cycles within one
# top-level library; top-level libraries depend on each other without cycles.
#
# Tests: one test program per source folder (tests/<folder path>/*.cpp), registered with
# CTest as a few shards (gtest's own sharding), not one CTest test per test case.

set_property(GLOBAL PROPERTY DRAVIK_FOLDERS "")

# Unity build of our own: each chunk is a generated source that includes its members by
# their path inside the project ("frame/source/base/cmarray.cpp", found through the
# project's include folder), never by an absolute path as CMake's own unity sources do,
# so that the chunks are byte for byte the same in every clone and ccache can reuse them.
option(DRAVIK_UNITY "Compile each folder's sources (and each test program's) in chunks" OFF)
set(DRAVIK_UNITY_BATCH 8 CACHE STRING "Sources per unity chunk")

# Sets `out` to the sources to compile for `sources`: the unity chunks, or the sources.
function(dravik_unity_sources out name)
    set(sources ${ARGN})
    if(NOT DRAVIK_UNITY)
        set(${out} ${sources} PARENT_SCOPE)
        return()
    endif()
    list(SORT sources)
    set(result "")
    set(content "")
    set(members 0)
    set(chunk 0)
    foreach(source ${sources})
        file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${source}")
        string(APPEND content "#include \"${relative}\"\n")
        math(EXPR members "${members} + 1")
        if(members EQUAL DRAVIK_UNITY_BATCH)
            set(file "${CMAKE_BINARY_DIR}/unity/${name}_${chunk}.cpp")
            file(CONFIGURE OUTPUT "${file}" CONTENT "${content}")
            list(APPEND result "${file}")
            set(content "")
            set(members 0)
            math(EXPR chunk "${chunk} + 1")
        endif()
    endforeach()
    if(members GREATER 0)
        set(file "${CMAKE_BINARY_DIR}/unity/${name}_${chunk}.cpp")
        file(CONFIGURE OUTPUT "${file}" CONTENT "${content}")
        list(APPEND result "${file}")
    endif()
    set(${out} ${result} PARENT_SCOPE)
endfunction()
set_property(GLOBAL PROPERTY DRAVIK_GROUPS "")

function(dravik_target_name path out)
    string(REPLACE "/source/" "/" name "${path}")
    string(REPLACE "/" "_" name "${name}")
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

# dravik_folder(<path> [DEPENDS <folder targets>...] [LIBS <outside libraries>...])
# LIBS names outside libraries (imported targets) the folder's code calls.
function(dravik_folder path)
    cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS" ${ARGN})
    dravik_target_name("${path}" name)
    string(REGEX REPLACE "/.*" "" group "${path}")
    file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${path}/*.cpp")
    if(sources)
        dravik_unity_sources(sources ${name} ${sources})
        add_library(${name} OBJECT ${sources})
        set_property(TARGET ${name} PROPERTY POSITION_INDEPENDENT_CODE ON)
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} PUBLIC Threads::Threads ${ARG_LIBS})
        target_compile_options(${name} PRIVATE ${DRAVIK_PRODUCT_OPTIONS})
    else()
        # A folder whose first sources are still being written: nothing to compile yet.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    endif()
    set_property(TARGET ${name} PROPERTY DRAVIK_DEPENDS "${ARG_DEPENDS}")
    set_property(TARGET ${name} PROPERTY DRAVIK_PATH "${path}")
    set_property(TARGET ${name} PROPERTY DRAVIK_GROUP "${group}")
    set_property(TARGET ${name} PROPERTY DRAVIK_LIBS "${ARG_LIBS}")
    set_property(GLOBAL APPEND PROPERTY DRAVIK_FOLDERS ${name})
    get_property(groups GLOBAL PROPERTY DRAVIK_GROUPS)
    if(NOT group IN_LIST groups)
        set_property(GLOBAL APPEND PROPERTY DRAVIK_GROUPS ${group})
    endif()
endfunction()

# Makes the top-level libraries once every folder is declared.
function(dravik_make_libraries)
    get_property(folders GLOBAL PROPERTY DRAVIK_FOLDERS)
    get_property(groups GLOBAL PROPERTY DRAVIK_GROUPS)
    foreach(group ${groups})
        set(objects "")
        set(libs "")
        set(uses "")
        foreach(folder ${folders})
            get_property(folder_group TARGET ${folder} PROPERTY DRAVIK_GROUP)
            if(NOT folder_group STREQUAL group)
                continue()
            endif()
            get_property(type TARGET ${folder} PROPERTY TYPE)
            if(type STREQUAL "OBJECT_LIBRARY")
                list(APPEND objects $<TARGET_OBJECTS:${folder}>)
            endif()
            get_property(folder_libs TARGET ${folder} PROPERTY DRAVIK_LIBS)
            list(APPEND libs ${folder_libs})
            get_property(deps TARGET ${folder} PROPERTY DRAVIK_DEPENDS)
            foreach(dep ${deps})
                get_property(dep_group TARGET ${dep} PROPERTY DRAVIK_GROUP)
                if(NOT dep_group STREQUAL group)
                    list(APPEND uses ${dep_group})
                endif()
            endforeach()
        endforeach()
        list(REMOVE_DUPLICATES libs)
        list(REMOVE_DUPLICATES uses)
        if(objects)
            add_library(${group} SHARED ${objects})
        else()
            add_library(${group} SHARED "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
        endif()
        set_target_properties(${group} PROPERTIES
                              LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib"
                              OUTPUT_NAME "dravik_${group}")
        target_include_directories(${group} PUBLIC "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${group} PUBLIC Threads::Threads ${libs} ${uses})
        set_property(TARGET ${group} PROPERTY DRAVIK_USES "${uses}")
    endforeach()
endfunction()

# The top-level library of each folder given, without repeats.
function(dravik_libraries_of out)
    set(result "")
    foreach(folder ${ARGN})
        get_property(group TARGET ${folder} PROPERTY DRAVIK_GROUP)
        list(APPEND result ${group})
    endforeach()
    list(REMOVE_DUPLICATES result)
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Links the libraries that hold the given folders (and what those use) into a target.
function(dravik_link_folders target)
    dravik_libraries_of(libraries ${ARGN})
    target_link_libraries(${target} PRIVATE ${libraries})
endfunction()

# Every library built so far, for the program, the benchmarks and the fuzz targets.
function(dravik_link_all_folders target)
    get_property(groups GLOBAL PROPERTY DRAVIK_GROUPS)
    target_link_libraries(${target} PRIVATE ${groups})
endfunction()

# How many shards a test program's cases are split into: about one shard per
# DRAVIK_TEST_CASES_PER_SHARD test cases (counted from the TEST lines of its sources),
# at least one, at most DRAVIK_TEST_MAX_SHARDS.
set(DRAVIK_TEST_CASES_PER_SHARD 150 CACHE STRING "Test cases per CTest shard (about)")
set(DRAVIK_TEST_MAX_SHARDS 8 CACHE STRING "Most CTest shards of one test program")

function(dravik_shard_count sources out)
    set(cases 0)
    foreach(source ${sources})
        file(STRINGS "${source}" lines REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
        list(LENGTH lines count)
        math(EXPR cases "${cases} + ${count}")
    endforeach()
    math(EXPR shards "(${cases} + ${DRAVIK_TEST_CASES_PER_SHARD} - 1) / ${DRAVIK_TEST_CASES_PER_SHARD}")
    if(shards LESS 1)
        set(shards 1)
    elseif(shards GREATER DRAVIK_TEST_MAX_SHARDS)
        set(shards ${DRAVIK_TEST_MAX_SHARDS})
    endif()
    set(${out} ${shards} PARENT_SCOPE)
endfunction()

function(dravik_add_folder_tests)
    get_property(folders GLOBAL PROPERTY DRAVIK_FOLDERS)
    set(runner "${PROJECT_SOURCE_DIR}/tests/support/runtest.sh")
    foreach(folder ${folders})
        get_property(path TARGET ${folder} PROPERTY DRAVIK_PATH)
        file(GLOB tests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${path}/*.cpp")
        if(NOT tests)
            continue()
        endif()
        set(program test_${folder})
        dravik_unity_sources(program_sources ${program} ${tests})
        add_executable(${program} ${program_sources})
        set_target_properties(${program} PROPERTIES
                              RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
        dravik_link_folders(${program} ${folder})
        target_link_libraries(${program} PRIVATE dravik_test_support)
        # The fixture plug-in libraries (tests/support/pluginfixture.h finds them).
        if(TARGET dravik_test_fixtures)
            add_dependencies(${program} dravik_test_fixtures)
        endif()
        # A folder's tests may carry a resource table of their own.
        # ... and outside libraries that only its tests use (checks against other readers).
        if(EXISTS "${PROJECT_SOURCE_DIR}/tests/${path}/links.cmake")
            include("${PROJECT_SOURCE_DIR}/tests/${path}/links.cmake")
        endif()
        if(EXISTS "${PROJECT_SOURCE_DIR}/tests/${path}/resources.cmake")
            set(DRAVIK_TEST_PROGRAM ${program})
            include("${PROJECT_SOURCE_DIR}/tests/${path}/resources.cmake")
        endif()
        dravik_shard_count("${tests}" shards)
        math(EXPR last "${shards} - 1")
        foreach(index RANGE ${last})
            if(shards EQUAL 1)
                set(test_name ${program})
            else()
                set(test_name ${program}.${index})
            endif()
            add_test(NAME ${test_name} COMMAND ${runner} $<TARGET_FILE:${program}>)
            set_tests_properties(${test_name} PROPERTIES
                ENVIRONMENT "GTEST_BRIEF=1;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};DRAVIK_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;DRAVIK_TEST_FIXTURES=${CMAKE_BINARY_DIR}/tests/fixtures")
        endforeach()
    endforeach()
endfunction()
