# One OBJECT library per source folder, named after its path without "source"
# (frame/source/base -> frame_base), and one test program per folder under tests/.

set_property(GLOBAL PROPERTY DRAVIK_FOLDERS "")

function(dravik_target_name path out)
    string(REPLACE "/source/" "/" name "${path}")
    string(REPLACE "/" "_" name "${name}")
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

# LIBS names outside libraries (imported targets) the folder's code calls.
function(dravik_folder path)
    cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS" ${ARGN})
    dravik_target_name("${path}" name)
    file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${path}/*.cpp")
    if(NOT sources)
        # A folder whose first sources are still being written: nothing to link yet.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} INTERFACE ${ARG_LIBS})
        set_property(TARGET ${name} PROPERTY DRAVIK_DEPENDS "${ARG_DEPENDS}")
        set_property(TARGET ${name} PROPERTY DRAVIK_PATH "${path}")
        set_property(GLOBAL APPEND PROPERTY DRAVIK_FOLDERS ${name})
        return()
    endif()
    add_library(${name} OBJECT ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    # The folders a folder uses are kept only as a property: folders may use each other
    # in cycles (within frame/, within vizo/), which CMake's link graph of OBJECT
    # libraries does not accept. Programs link the whole closure instead.
    target_link_libraries(${name} PUBLIC Threads::Threads ${ARG_LIBS})
    set_property(TARGET ${name} PROPERTY DRAVIK_DEPENDS "${ARG_DEPENDS}")
    set_property(TARGET ${name} PROPERTY DRAVIK_PATH "${path}")
    set_property(GLOBAL APPEND PROPERTY DRAVIK_FOLDERS ${name})
endfunction()

# All folders a folder needs, itself included, in no particular order.
function(dravik_folder_closure name out)
    set(result "")
    set(pending ${name})
    while(pending)
        list(POP_FRONT pending current)
        if(NOT current IN_LIST result)
            list(APPEND result ${current})
            get_property(deps TARGET ${current} PROPERTY DRAVIK_DEPENDS)
            list(APPEND pending ${deps})
        endif()
    endwhile()
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Links the objects of the given folders and of everything they need into a target.
function(dravik_link_folders target)
    set(all "")
    foreach(folder ${ARGN})
        dravik_folder_closure(${folder} closure)
        list(APPEND all ${closure})
    endforeach()
    list(REMOVE_DUPLICATES all)
    foreach(folder ${all})
        get_property(type TARGET ${folder} PROPERTY TYPE)
        if(type STREQUAL "OBJECT_LIBRARY")
            target_sources(${target} PRIVATE $<TARGET_OBJECTS:${folder}>)
        endif()
        target_link_libraries(${target} PRIVATE ${folder})
    endforeach()
endfunction()

# Every folder built so far, for the program and the benchmarks.
function(dravik_link_all_folders target)
    get_property(folders GLOBAL PROPERTY DRAVIK_FOLDERS)
    dravik_link_folders(${target} ${folders})
endfunction()

function(dravik_add_folder_tests)
    get_property(folders GLOBAL PROPERTY DRAVIK_FOLDERS)
    foreach(folder ${folders})
        get_property(path TARGET ${folder} PROPERTY DRAVIK_PATH)
        file(GLOB tests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${path}/*.cpp")
        if(tests)
            set(program test_${folder})
            add_executable(${program} ${tests})
            dravik_link_folders(${program} ${folder})
            target_link_libraries(${program} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
            # The fixture plug-in libraries (tests/support/pluginfixture.h finds them).
            if(TARGET dravik_test_fixtures)
                add_dependencies(${program} dravik_test_fixtures)
                get_property(fixtures TARGET dravik_test_fixtures PROPERTY DRAVIK_FIXTURE_DIR)
                target_compile_definitions(${program} PRIVATE DRAVIK_TEST_FIXTURES_DIR="${fixtures}")
            endif()
            # A folder's tests may carry a resource table of their own.
            if(EXISTS "${PROJECT_SOURCE_DIR}/tests/${path}/resources.cmake")
                set(DRAVIK_TEST_PROGRAM ${program})
                include("${PROJECT_SOURCE_DIR}/tests/${path}/resources.cmake")
            endif()
            gtest_discover_tests(${program} DISCOVERY_MODE PRE_TEST
                                 PROPERTIES ENVIRONMENT "DRAVIK_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
        endif()
    endforeach()
endfunction()
