# The desktop web-view host (GTK 3 windows, WebKitGTK web views), built when both are found.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  pkg_check_modules(QUORIX_GTK IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  if(QUORIX_GTK_FOUND)
    # Listed one by one: the tray's files of the same folder belong to another library.
    set(gtk_dir ${CMAKE_CURRENT_LIST_DIR}/linux/gtk)
    add_library(quorix_platform_linux_gtk STATIC
      ${gtk_dir}/gtk_file_dialog.cpp
      ${gtk_dir}/gtk_host.cpp
      ${gtk_dir}/gtk_message.cpp
      ${gtk_dir}/gtk_window.cpp
      ${gtk_dir}/ui_dispatcher.cpp
    )
    target_link_libraries(quorix_platform_linux_gtk
      PUBLIC quorix_platform quorix_platform_native_host PkgConfig::QUORIX_GTK
      PRIVATE Threads::Threads)
  endif()
endif()
