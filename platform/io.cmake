# Device I/O: serial ports, USB HID (hidapi and simulated devices) and the per-device lock.
set(_vemo_io_sources
    ${CMAKE_CURRENT_LIST_DIR}/hid_backend.cpp ${CMAKE_CURRENT_LIST_DIR}/hid_backend.h
    ${CMAKE_CURRENT_LIST_DIR}/hidapi_backend.cpp ${CMAKE_CURRENT_LIST_DIR}/hidapi_backend.h
    ${CMAKE_CURRENT_LIST_DIR}/virtual_hid.cpp ${CMAKE_CURRENT_LIST_DIR}/virtual_hid.h
)
add_library(vemo_platform_io STATIC ${_vemo_io_sources})
target_include_directories(vemo_platform_io PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vemo_platform_io PUBLIC Qt5::Core Threads::Threads PRIVATE PkgConfig::HIDAPI)
