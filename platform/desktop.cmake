# Desktop facilities: the monitors, the image layer, the tray icon and the splash window
# (interfaces in desktop.h), the splash's layout, their recording backends for tests, and
# their Linux backends (RandR, cairo and gdk-pixbuf, AppIndicator or a GTK status icon, Xlib)
# and Windows backends.
target_sources(quorix_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/splash_layout.cpp
)
target_sources(quorix_platform_test PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test/desktop/recording_image_layer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test/desktop/recording_tray.cpp
)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  pkg_check_modules(QUORIX_DESKTOP_X11 REQUIRED IMPORTED_TARGET GLOBAL x11 xrandr)
  pkg_check_modules(QUORIX_DESKTOP_CAIRO REQUIRED IMPORTED_TARGET GLOBAL cairo cairo-xlib pangocairo
                    gdk-pixbuf-2.0)
  pkg_check_modules(QUORIX_DESKTOP_TRAY REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0
                    ayatana-appindicator3-0.1)
  add_library(quorix_platform_linux_desktop STATIC
    ${CMAKE_CURRENT_LIST_DIR}/linux/desktop/xrandr_monitors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/desktop/cairo_image_layer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/desktop/x11_splash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/gtk/gtk_tray.cpp
  )
  target_link_libraries(quorix_platform_linux_desktop
    PUBLIC quorix_platform
    PRIVATE PkgConfig::QUORIX_DESKTOP_X11 PkgConfig::QUORIX_DESKTOP_CAIRO
            PkgConfig::QUORIX_DESKTOP_TRAY Threads::Threads)
endif()

if(WIN32)
  # The Windows backends: EnumDisplayMonitors, GDI, Shell_NotifyIconW, a Win32 splash window,
  # the overlay's layered window, and the main window in Microsoft Edge's app mode.
  add_library(quorix_platform_windows_desktop STATIC
    ${CMAKE_CURRENT_LIST_DIR}/windows/win32_monitors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/gdi_icon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/gdi_image_layer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/notify_icon_tray.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/win32_splash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/layered_overlay_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/window_class.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/desktop_facilities_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/edge_locator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/edge_app_window.cpp
  )
  target_link_libraries(quorix_platform_windows_desktop
    PUBLIC quorix_platform PRIVATE quorix_platform_windows user32 gdi32 shell32 advapi32
    Threads::Threads)
endif()
