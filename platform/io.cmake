# Device I/O: serial ports, USB HID (hidapi and simulated devices) and the per-device lock.
set(_d ${CMAKE_CURRENT_LIST_DIR})
set(_vemo_io_sources
    ${_d}/device_lock.cpp ${_d}/device_lock.h
    ${_d}/hid_backend.cpp ${_d}/hid_backend.h
    ${_d}/hidapi_backend.cpp ${_d}/hidapi_backend.h
    ${_d}/serial_port.h ${_d}/serial_port_posix.h
    ${_d}/virtual_hid.cpp ${_d}/virtual_hid.h
)
if(WIN32)
    list(APPEND _vemo_io_sources ${_d}/device_lock_win.cpp ${_d}/serial_port_win.cpp)
else()
    list(APPEND _vemo_io_sources ${_d}/serial_port_posix.cpp ${_d}/serial_port_linux_baud.cpp)
endif()
add_library(vemo_platform_io STATIC ${_vemo_io_sources})
target_include_directories(vemo_platform_io PUBLIC ${_d})
target_link_libraries(vemo_platform_io PUBLIC Qt5::Core Threads::Threads PRIVATE PkgConfig::HIDAPI)
