# One static library per layer, its sources found by glob so that adding a file needs no edit here.

function(orvanti_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
                                             -Woverloaded-virtual -Werror)
endfunction()

# orvanti_layer(NAME DIR dir [USES layer...] [EXCLUDE file...] [LINKS target...] [QT]
#               [TECHNOLOGY | ROOT])
#   USES names the layers whose headers this one may include (checked by cmake/check_layers.cmake);
#   QT allows Qt headers. EXCLUDE leaves files out of the library (the entry point of a program or
#   module built of its own), not out of the check. A TECHNOLOGY layer is a real desktop's
#   implementation of the platform; only the ROOT layer, and technologies built on another, may
#   use one. A layer without sources yet is an interface library.
function(orvanti_layer name)
    cmake_parse_arguments(L "QT;TECHNOLOGY;ROOT" "DIR" "USES;EXCLUDE;LINKS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${L_DIR}/*.cpp)
    foreach(skip IN LISTS L_EXCLUDE)
        list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${L_DIR}/${skip})
    endforeach()
    set(target orvanti_${name})
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
        target_link_libraries(${target} PUBLIC ${L_LINKS})
        orvanti_warnings(${target})
        if(L_QT)
            set_target_properties(${target} PROPERTIES AUTOMOC ON)
        endif()
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
        target_link_libraries(${target} INTERFACE ${L_LINKS})
    endif()
    string(REPLACE ";" "," uses "${L_USES}")
    set(role "")
    if(L_TECHNOLOGY)
        set(role technology)
    elseif(L_ROOT)
        set(role root)
    endif()
    set_property(GLOBAL APPEND PROPERTY ORVANTI_LAYERS "${name}|${L_DIR}|${uses}|${L_QT}|${role}")
endfunction()

# orvanti_tests(NAME [DIR dir] [WIDGETS] [LINKS target...]): dir/*.cpp (tests/NAME unless given) as
# one GoogleTest executable test_NAME, every case registered with CTest as NAME.<suite>.<case>. A
# folder without tests makes no program. WIDGETS runs them under one QApplication on the offscreen
# platform with two screens and pinned fonts (tests/widget_main.cpp).
function(orvanti_tests name)
    cmake_parse_arguments(T "WIDGETS" "DIR" "LINKS;PROPERTIES" ${ARGN})
    if(NOT T_DIR)
        set(T_DIR tests/${name})
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${T_DIR}/*.cpp)
    if(NOT sources)
        return()
    endif()
    set(target test_${name})
    if(T_WIDGETS)
        add_executable(${target} ${sources} ${CMAKE_SOURCE_DIR}/tests/widget_main.cpp)
        target_link_libraries(${target} PRIVATE ${T_LINKS} Qt6::Widgets GTest::gmock GTest::gtest)
    else()
        add_executable(${target} ${sources})
        target_link_libraries(${target} PRIVATE ${T_LINKS} GTest::gmock GTest::gtest_main)
    endif()
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${target} PRIVATE
        ORVANTI_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ORVANTI_BINARY_DIR="${CMAKE_BINARY_DIR}")
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    orvanti_warnings(${target})
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}."
                         DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${T_PROPERTIES})
endfunction()

# Writes the table that cmake/check_layers.cmake checks the sources against.
function(orvanti_write_layer_table file)
    get_property(rows GLOBAL PROPERTY ORVANTI_LAYERS)
    file(WRITE ${file} "")
    foreach(row IN LISTS rows)
        file(APPEND ${file} "${row}\n")
    endforeach()
endfunction()
