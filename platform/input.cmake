# Input facilities: the keyboard hook, the mouse hook and the joystick layer (interfaces), the
# set that makes them one by one, their recording backends for tests, their Linux backends
# together with the synthetic input (XTest, uinput), their Windows backends, and the SDL2
# joystick layer that both systems share.
target_sources(quorix_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/input_facilities.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyboard_hook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mouse_hook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/joystick.cpp
)
target_sources(quorix_platform_test PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test/input/recording_keyboard_hook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test/input/recording_mouse_hook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test/input/fake_joystick_layer.cpp
)

# SDL2 is Debian's libsdl2-dev on Linux; on Windows the same version built from Debian's
# source package (cmake/windows-libs.cmake names it the same).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  pkg_check_modules(QUORIX_SDL2 REQUIRED IMPORTED_TARGET sdl2)
endif()
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" OR WIN32)
  add_library(quorix_platform_sdl_joystick STATIC ${CMAKE_CURRENT_LIST_DIR}/sdl/sdl_joystick.cpp)
  target_link_libraries(quorix_platform_sdl_joystick PUBLIC quorix_platform
                        PRIVATE PkgConfig::QUORIX_SDL2 Threads::Threads)
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  pkg_check_modules(QUORIX_X11_INPUT REQUIRED IMPORTED_TARGET x11 x11-xcb xcb xtst xi)
  add_library(quorix_platform_linux_input STATIC
    ${CMAKE_CURRENT_LIST_DIR}/linux/input/key_names.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/input/x11_display.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/input/linux_synthetic_input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/input/xtest_input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/input/uinput_input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/input/x11_keyboard_hook.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/input/x11_mouse_hook.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/input/input_facilities.cpp
  )
  target_link_libraries(quorix_platform_linux_input
    PUBLIC quorix_platform quorix_platform_linux quorix_platform_sdl_joystick
           PkgConfig::QUORIX_X11_INPUT
    PRIVATE Threads::Threads)
endif()

if(WIN32)
  # The Windows backends: SendInput, the low-level keyboard and mouse hooks, and (shared with
  # Linux) the SDL2 joysticks.
  add_library(quorix_platform_windows_input STATIC
    ${CMAKE_CURRENT_LIST_DIR}/windows/send_input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/low_level_keyboard_hook.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/low_level_mouse_hook.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/low_level_hook_thread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/input_facilities.cpp
  )
  target_link_libraries(quorix_platform_windows_input
    PUBLIC quorix_platform quorix_platform_sdl_joystick PRIVATE user32)
endif()
