# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads variant, which
# std::thread and std::mutex need). The libraries built from Debian's source packages by
# scripts/build-windows-libs.sh live in third_party/windows/prefix; nothing is looked for on the
# build machine itself except programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUORIX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORIX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORIX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORIX_MINGW_TRIPLET}-windres)

get_filename_component(QUORIX_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../third_party/windows/prefix"
                       ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORIX_MINGW_TRIPLET} ${QUORIX_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
