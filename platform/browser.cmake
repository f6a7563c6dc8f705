# The loopback browser host: the pages served on 127.0.0.1 to a browser, for machines without
# a display and for the browser tests. Plain C++ but for its socket layer (socket_io.h), whose
# backend is the platform's.
add_library(quorix_platform_browser STATIC
  ${CMAKE_CURRENT_LIST_DIR}/browser/dialog_broker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser/gui_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser/http_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser/http_response.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser/loopback_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser/loopback_routes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser/page_hub.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser/sha1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser/socket_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser/sse_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser/websocket_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser/websocket_session.cpp
)
target_link_libraries(quorix_platform_browser PUBLIC quorix_platform PRIVATE Threads::Threads)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_link_libraries(quorix_platform_browser PUBLIC quorix_platform_linux)
elseif(WIN32)
  target_sources(quorix_platform_browser PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/windows/socket_io_windows.cpp)
  target_link_libraries(quorix_platform_browser PRIVATE ws2_32 bcrypt)
endif()
