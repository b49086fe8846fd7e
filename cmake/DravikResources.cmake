# Resources built into a module: each listed file becomes an array of bytes in a .cpp that
# is generated at build time (and again whenever a listed file changes) and added to the
# target. See platform/kernel/moduleresources.h for how they are found at run time.
#
#   dravik_module_resources(<target> <table> [PLUGIN]
#                           <DATA|CURSOR> <name-or-number> <file> ...)
#
# <table> is a C identifier, unique in the project. Without PLUGIN the table registers
# itself with the program it is linked into (a program, a test program or a folder);
# with PLUGIN it becomes the one table a plug-in library exports (its look-up function
# "KrelthornModuleResources"). An identifier of digits only (0 to 65535) is a resource
# number, anything else a name: printable ASCII without | ; " or \. Relative file paths
# start at the folder of the CMake file that calls the function.

set(DRAVIK_RESOURCE_GENERATOR "${CMAKE_CURRENT_LIST_DIR}/DravikResourceGen.cmake")
set_property(GLOBAL PROPERTY DRAVIK_RESOURCE_TABLES "")

function(dravik_module_resources target table)
    cmake_parse_arguments(PARSE_ARGV 2 ARG "PLUGIN" "" "")
    if(NOT table MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
        message(FATAL_ERROR "dravik_module_resources: table name '${table}' is no C identifier")
    endif()
    get_property(known GLOBAL PROPERTY DRAVIK_RESOURCE_TABLES)
    if(table IN_LIST known)
        message(FATAL_ERROR "dravik_module_resources: table '${table}' is defined twice")
    endif()
    set_property(GLOBAL APPEND PROPERTY DRAVIK_RESOURCE_TABLES ${table})

    set(items ${ARG_UNPARSED_ARGUMENTS})
    list(LENGTH items count)
    math(EXPR rest "${count} % 3")
    if(count EQUAL 0 OR NOT rest EQUAL 0)
        message(FATAL_ERROR "dravik_module_resources(${table}): expected triples <kind> <id> <file>")
    endif()

    set(manifest "")
    set(files "")
    set(seen "")
    while(items)
        list(POP_FRONT items kind id file)
        if(NOT kind MATCHES "^(DATA|CURSOR)$")
            message(FATAL_ERROR "dravik_module_resources(${table}): unknown kind '${kind}'")
        endif()
        if(id MATCHES "^[0-9]+$")
            string(LENGTH "${id}" digits)
            if(digits GREATER 5 OR id GREATER 65535)
                message(FATAL_ERROR "dravik_module_resources(${table}): number ${id} above 65535")
            endif()
            math(EXPR id "${id}")  # drops leading zeros
            set(key "${kind}#${id}")
        else()
            if(NOT id MATCHES "^[ -~]+$" OR id MATCHES "[|;\"\\\\]")
                message(FATAL_ERROR "dravik_module_resources(${table}): bad resource name '${id}'")
            endif()
            string(TOUPPER "${id}" key)
            set(key "${kind}:${key}")
        endif()
        if(key IN_LIST seen)
            message(FATAL_ERROR "dravik_module_resources(${table}): '${id}' listed twice")
        endif()
        list(APPEND seen "${key}")
        cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}" NORMALIZE)
        if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
            message(FATAL_ERROR "dravik_module_resources(${table}): no file '${file}'")
        endif()
        if(file MATCHES "[|;]")
            message(FATAL_ERROR "dravik_module_resources(${table}): unusable path '${file}'")
        endif()
        string(APPEND manifest "${kind}|${id}|${file}\n")
        list(APPEND files "${file}")
    endwhile()

    set(folder "${CMAKE_BINARY_DIR}/resources")
    set(output "${folder}/${table}.cpp")
    set(list_file "${folder}/${table}.list")
    # Rewritten only when the list changes, so that configuring again rebuilds nothing.
    file(WRITE "${list_file}.new" "${manifest}")
    file(COPY_FILE "${list_file}.new" "${list_file}" ONLY_IF_DIFFERENT)
    file(REMOVE "${list_file}.new")

    if(ARG_PLUGIN)
        set(mode plugin)
    else()
        set(mode program)
    endif()
    add_custom_command(
        OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" "-DLIST=${list_file}" "-DOUTPUT=${output}"
                "-DTABLE=${table}" "-DMODE=${mode}" -P "${DRAVIK_RESOURCE_GENERATOR}"
        DEPENDS "${list_file}" ${files} "${DRAVIK_RESOURCE_GENERATOR}"
        COMMENT "Generating resource table ${table}"
        VERBATIM)
    target_sources(${target} PRIVATE "${output}")
    # Large byte arrays would only slow down the unity sources they would join.
    set_source_files_properties("${output}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()
