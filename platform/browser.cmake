# The loopback browser host: the pages served on 127.0.0.1 to a browser, for machines without
# a display and for the browser tests.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_library(quorix_platform_linux_browser STATIC
    ${CMAKE_CURRENT_LIST_DIR}/linux/browser/dialog_broker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/browser/gui_files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/browser/http_request.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/browser/http_response.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/browser/loopback_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/browser/loopback_routes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/browser/page_hub.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/browser/sha1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/browser/socket_io.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/browser/sse_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/browser/task_runner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/browser/websocket_frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/browser/websocket_session.cpp
  )
  target_link_libraries(quorix_platform_linux_browser PUBLIC quorix_platform PRIVATE Threads::Threads)
endif()
