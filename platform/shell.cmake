# Desktop services: open with the associated program, show in the file manager, run without a window.
add_library(vemo_platform_shell STATIC
    ${CMAKE_CURRENT_LIST_DIR}/process_launcher.cpp ${CMAKE_CURRENT_LIST_DIR}/process_launcher.h
    ${CMAKE_CURRENT_LIST_DIR}/shell_common.cpp ${CMAKE_CURRENT_LIST_DIR}/shell_open.h
)
if(WIN32)
    target_sources(vemo_platform_shell PRIVATE ${CMAKE_CURRENT_LIST_DIR}/shell_open_win.cpp)
    target_link_libraries(vemo_platform_shell PRIVATE shell32)
else()
    target_sources(vemo_platform_shell PRIVATE ${CMAKE_CURRENT_LIST_DIR}/shell_open_posix.cpp)
endif()
target_include_directories(vemo_platform_shell PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vemo_platform_shell PUBLIC Qt5::Core)
