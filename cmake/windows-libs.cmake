# The libraries of the Windows build, under the same target names as the pkg-config ones of the
# Linux build, so that the rest of the build does not tell them apart. All are static.
add_link_options(-static)
# zlib too: Debian's mingw package ships its static library beside the import library, and
# FindZLIB takes the import library unless told otherwise, which leaves every program needing
# a zlib1.dll beside it (Wine finds one; a player's Windows does not).
set(ZLIB_USE_STATIC_LIBS ON)
# Windows 10 is the oldest system the program supports.
# WIN32_LEAN_AND_MEAN keeps the old winsock.h out of <windows.h>: files compiled together in
# a unity batch may include <windows.h> before another one's <winsock2.h>, which clash.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN)

find_path(QUORIX_UTF8PROC_INCLUDE utf8proc.h REQUIRED)
find_library(QUORIX_UTF8PROC_LIB NAMES libutf8proc.a REQUIRED)
add_library(PkgConfig::UTF8PROC STATIC IMPORTED)
set_target_properties(PkgConfig::UTF8PROC PROPERTIES
  IMPORTED_LOCATION ${QUORIX_UTF8PROC_LIB}
  INTERFACE_INCLUDE_DIRECTORIES ${QUORIX_UTF8PROC_INCLUDE}
  INTERFACE_COMPILE_DEFINITIONS UTF8PROC_STATIC)

find_path(QUORIX_PCRE2_INCLUDE pcre2.h REQUIRED)
find_library(QUORIX_PCRE2_LIB NAMES libpcre2-8.a REQUIRED)
add_library(PkgConfig::PCRE2 STATIC IMPORTED)
set_target_properties(PkgConfig::PCRE2 PROPERTIES
  IMPORTED_LOCATION ${QUORIX_PCRE2_LIB}
  INTERFACE_INCLUDE_DIRECTORIES ${QUORIX_PCRE2_INCLUDE}
  INTERFACE_COMPILE_DEFINITIONS PCRE2_STATIC)

# SDL2, for the joysticks, with the system libraries its joystick drivers and helper window use.
# Its headers are included as <SDL2/SDL.h>, as on Linux.
find_path(QUORIX_SDL2_INCLUDE SDL2/SDL.h REQUIRED)
find_library(QUORIX_SDL2_LIB NAMES libSDL2.a REQUIRED)
add_library(PkgConfig::QUORIX_SDL2 STATIC IMPORTED)
set_target_properties(PkgConfig::QUORIX_SDL2 PROPERTIES
  IMPORTED_LOCATION ${QUORIX_SDL2_LIB}
  INTERFACE_INCLUDE_DIRECTORIES ${QUORIX_SDL2_INCLUDE}
  INTERFACE_COMPILE_DEFINITIONS SDL_MAIN_HANDLED
  INTERFACE_LINK_LIBRARIES
    "user32;gdi32;winmm;imm32;ole32;oleaut32;version;uuid;advapi32;setupapi;shell32;dinput8")
