# vemo_add_qtest(NAME SOURCES src... LIBS lib...)
# One Qt Test executable per area, registered with CTest, running offscreen.

# Every test sees the same Qt modules, so one precompiled header (tests/CMakeLists.txt) fits them all.
set(VEMO_TEST_QT Qt5::Test Qt5::Widgets Qt5::Network)
# Test code needs no optimisation or full debug information (line tables still give backtraces); the code
# under test keeps the build's own flags. Unoptimised, the tests' own files build in two thirds of the time.
set(VEMO_TEST_OPTIONS -O0 -g1)

# What a test of a sanitizer build runs with: any report fails it; leaks outside our code are suppressed.
set(VEMO_SANITIZER_TEST_ENV "")
if(VEMO_SANITIZE)
    set(VEMO_SANITIZER_TEST_ENV
        "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0"
        "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

function(vemo_add_qtest name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    # A test is one or two files; batching them gains nothing and puts its class in an included file.
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
    target_link_libraries(${name} PRIVATE ${VEMO_TEST_QT} ${T_LIBS})
    target_compile_options(${name} PRIVATE ${VEMO_TEST_OPTIONS})
    target_precompile_headers(${name} REUSE_FROM vemo_test_pch)
    # A test's moc output is included by the test itself; the file left for moc is empty and would only load
    # the header.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    add_dependencies(${name} vemo_res)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    # The version check at start may only ever reach this machine (nothing listens on its port).
    set(_env "QT_QPA_PLATFORM=offscreen" "VEMO52X_UPDATE_HOST=127.0.0.1" ${VEMO_SANITIZER_TEST_ENV})
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "${_env}"
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
