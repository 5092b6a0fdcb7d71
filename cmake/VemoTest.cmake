# vemo_add_qtest(NAME SOURCES src... LIBS lib...)
# One Qt Test executable per area, registered with CTest, running offscreen.
function(vemo_add_qtest name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
    add_dependencies(${name} vemo_res)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    # The version check at start may only ever reach this machine (nothing listens on its port).
    set(_env "QT_QPA_PLATFORM=offscreen" "VEMO52X_UPDATE_HOST=127.0.0.1")
    if(VEMO_SANITIZE)
        list(APPEND _env
            "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0"
            "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "${_env}"
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
