# The sources of the fake platform, for the unit tests' library and the fuzz
# build's (which leaves the tests out): one list, so that neither falls behind.
set(KIVO_FAKE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fake_backend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_port_io.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_ports.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_usb.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_sockets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_clock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_process_services.cpp
)
