# Input facilities: the keyboard hook, the mouse hook and the joystick layer (interfaces),
# their recording backends for tests, and their Linux backends together with the synthetic
# input (XTest, uinput).
target_sources(quorix_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/keyboard_hook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mouse_hook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/joystick.cpp
)
target_sources(quorix_platform_test PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test/input/recording_keyboard_hook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test/input/recording_mouse_hook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test/input/fake_joystick_layer.cpp
)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  pkg_check_modules(QUORIX_X11_INPUT REQUIRED IMPORTED_TARGET x11 x11-xcb xcb xtst xi)
  pkg_check_modules(QUORIX_SDL2 REQUIRED IMPORTED_TARGET sdl2)
  add_library(quorix_platform_linux_input STATIC
    ${CMAKE_CURRENT_LIST_DIR}/linux/input/key_names.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/input/x11_display.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/input/linux_synthetic_input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/input/xtest_input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/input/uinput_input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/input/x11_keyboard_hook.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/input/x11_mouse_hook.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/input/sdl_joystick.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/input/input_facilities.cpp
  )
  target_link_libraries(quorix_platform_linux_input
    PUBLIC quorix_platform quorix_platform_linux PkgConfig::QUORIX_X11_INPUT
    PRIVATE PkgConfig::QUORIX_SDL2 Threads::Threads)
endif()

if(WIN32)
  # The Windows backends: SendInput, and the low-level keyboard and mouse hooks.
  add_library(quorix_platform_windows_input STATIC
    ${CMAKE_CURRENT_LIST_DIR}/windows/send_input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/low_level_keyboard_hook.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/low_level_mouse_hook.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/input_facilities.cpp
  )
  target_link_libraries(quorix_platform_windows_input PUBLIC quorix_platform PRIVATE user32)
endif()
