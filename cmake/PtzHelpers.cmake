# ptz_add_library(name SOURCES...) : a static library of our own code.
function(ptz_add_library name)
    add_library(${name} STATIC ${ARGN})
    target_link_libraries(${name} PRIVATE ptz_warnings)
endfunction()

# ptz_sanitizer_test_properties(out) : the test properties every registered test takes in
# the sanitizer build. A local's address kept past its function's return (a test handing on
# an object that dies first) is caught on every machine, not only where the old stack slot
# happens to be reused: ASAN_OPTIONS asks for that check, in front of any options the caller
# sets, so the caller's own (later ones win) stay in force. Programs the tests start inherit
# it; a test program run by hand has it from testsupport/asandefaults.cpp.
function(ptz_sanitizer_test_properties out)
    set(_properties "")
    if(PTZ_SANITIZE)
        list(APPEND _properties ENVIRONMENT_MODIFICATION
            "ASAN_OPTIONS=string_prepend:detect_stack_use_after_return=1:")
    endif()
    set(${out} ${_properties} PARENT_SCOPE)
endfunction()

# ptz_add_tests(name LABEL label [TIMEOUT seconds] SOURCES... LIBS...) : one GoogleTest
# executable per subsystem, registered with CTest under the subsystem's label. TIMEOUT
# bounds each of its tests in place of the run's default (the tests under a private X
# server take it, so a hang there costs about a minute).
function(ptz_add_tests name)
    if(NOT PTZ_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    set(_timeout "")
    if(T_TIMEOUT)
        set(_timeout TIMEOUT ${T_TIMEOUT})
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ptz_warnings ${T_LIBS} GTest::gmock GTest::gtest_main)
    if(PTZ_SANITIZE)
        target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testsupport/asandefaults.cpp)
    endif()
    # GoogleTest and GoogleMock dominate a test file's compile time; parse them once per
    # test program (PTZ_PCH; off under the compiler cache, see CMakeLists.txt).
    if(PTZ_PCH)
        target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <string> <vector>
            <memory> <functional> <thread> <chrono>)
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    ptz_sanitizer_test_properties(_sanitizer)
    gtest_discover_tests(${name}
        PROPERTIES LABELS ${T_LABEL} ${_timeout} ${_sanitizer}
        DISCOVERY_TIMEOUT 60)
endfunction()

# ptz_add_component(name SOURCES...) : a COM in-process server in bin/mh/ that exports
# only its Dll* entry points.
function(ptz_add_component name)
    add_library(${name} MODULE ${ARGN})
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${PTZ_COMPONENT_DIR}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(${name} PRIVATE ptz_warnings)
    target_link_options(${name} PRIVATE
        -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/component.map)
    # Every symbol must resolve inside the module or its libraries. clang leaves the
    # sanitizer runtime out of shared objects (the program brings it), so the check runs in
    # the release build only.
    if(NOT (PTZ_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
        target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()

# ptz_add_fuzzer(name SOURCES... LIBS... [SEEDS folder]) : a libFuzzer target in <build>/fuzz.
# Built only in the sanitizer build (PTZ_FUZZ, clang), from the same objects the tests use;
# tools/fuzz.sh runs every target there within one shared time budget, starting from SEEDS.
# Each target also gets testsupport/fuzzstart.cpp: whatever the target will map is mapped
# before the first input.
function(ptz_add_fuzzer name)
    if(NOT PTZ_FUZZ)
        return()
    endif()
    cmake_parse_arguments(F "" "SEEDS" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/testsupport/fuzzstart.cpp)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ptz_warnings ${F_LIBS} ptz_tracecore)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    set(_seeds "")
    if(F_SEEDS)
        get_filename_component(_seeds ${F_SEEDS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.seeds "${_seeds}\n")
endfunction()

# Adds every immediate subfolder of the calling folder that has a CMakeLists.txt, in name
# order, except tests/, fuzz/, seeds/ and the names given; so a new part of a subsystem
# needs no edit of its parent's list.
function(ptz_add_subfolders)
    file(GLOB lists LIST_DIRECTORIES false CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    list(SORT lists)
    foreach(list_file IN LISTS lists)
        get_filename_component(dir ${list_file} DIRECTORY)
        get_filename_component(name ${dir} NAME)
        if(name STREQUAL "tests" OR name STREQUAL "fuzz" OR name STREQUAL "seeds" OR name IN_LIST ARGN)
            continue()
        endif()
        add_subdirectory(${name})
    endforeach()
endfunction()
