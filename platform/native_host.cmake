# The portable parts of a native web-view host: the bridge's messages, the gui folder's
# addresses and the file dialogs' filters (its worker threads are support/task_pool.h). Plain
# C++, built on every system; the GTK host stands on them, and so will a native host on another system.
add_library(quorix_platform_native_host STATIC
  ${CMAKE_CURRENT_LIST_DIR}/native_host/bridge_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_host/file_type_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_host/gui_uri.cpp
)
target_link_libraries(quorix_platform_native_host PUBLIC quorix_platform PRIVATE Threads::Threads)
