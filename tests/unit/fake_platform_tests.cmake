# The unit tests that need nothing but the engine, the protocol and the fake
# platform (with its printer): the Linux build and the Windows build both run
# them, from this one list, so that neither falls behind.
set(KIVO_FAKE_PLATFORM_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/download_frame_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_transfer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fw_upload_ctrl_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/network_link_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/parallel_link_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/probe_handshake_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/serial_link_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/upload_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/usb_link_test.cpp
)
