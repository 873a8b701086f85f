cmake_minimum_required(VERSION 3.25)
# Fails when a source includes a header of a layer it may not use, or Qt where Qt is not allowed,
# or a technology outside the root (only the root chooses the technologies; a technology may be
# built on another).
# Run as: cmake -DROOT=<source dir> -DTABLE=<layers.txt> -P check_layers.cmake
# Each table row: name|dir|uses,uses|QT-flag|role, dir relative to ROOT and starting with src/,
# role "technology", "root" or empty.
# An include belongs to the layer whose folder is the longest prefix of the include's folder, so a
# nested folder (platform/linux/x11) is a layer of its own, not part of the one around it.

file(STRINGS ${TABLE} rows)

set(layer_names "")
foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    list(GET fields 1 dir)
    string(REGEX REPLACE "^src/" "" folder "${dir}")
    list(APPEND layer_names ${name})
    set(folder_of_${name} "${folder}")
    set(role_of_${name} "")
    list(LENGTH fields field_count)
    if(field_count GREATER 4)
        list(GET fields 4 role_of_${name})
    endif()
endforeach()

function(layer_of include out)
    set(best "")
    set(best_length 0)
    foreach(name IN LISTS layer_names)
        set(folder "${folder_of_${name}}")
        string(LENGTH "${folder}" length)
        string(FIND "${include}" "${folder}/" at)
        if(at EQUAL 0 AND length GREATER best_length)
            set(best ${name})
            set(best_length ${length})
        endif()
    endforeach()
    set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(failures "")
foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    list(GET fields 1 dir)
    list(GET fields 2 uses)
    list(GET fields 3 qt)
    string(REPLACE "," ";" allowed "${uses}")
    list(APPEND allowed ${name})
    file(GLOB files ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.h)
    foreach(f IN LISTS files)
        file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS includes)
            if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
                set(header "${CMAKE_MATCH_1}")
                layer_of("${header}" layer)
                if(NOT layer OR layer STREQUAL name)
                elseif(role_of_${layer} STREQUAL "technology"
                       AND NOT role_of_${name} STREQUAL "technology"
                       AND NOT role_of_${name} STREQUAL "root")
                    list(APPEND failures
                         "${f}: layer '${name}' may not include ${header}: only the root chooses technologies")
                elseif(NOT layer IN_LIST allowed)
                    list(APPEND failures "${f}: layer '${name}' may not include ${header}")
                endif()
            elseif(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z]+)" AND NOT qt)
                list(APPEND failures "${f}: layer '${name}' stays free of Qt (${CMAKE_MATCH_1})")
            endif()
        endforeach()
    endforeach()
endforeach()

if(failures)
    # One line each, unwrapped, so that a reader (and the check's own tests) can grep them.
    foreach(failure IN LISTS failures)
        message(NOTICE "${failure}")
    endforeach()
    list(LENGTH failures count)
    message(FATAL_ERROR "${count} layering violation(s)")
endif()
message(STATUS "layering: every include points downward")
