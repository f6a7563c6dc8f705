#pragma once
// What the build hands a program through its target's definitions: the page's folder in the
// source tree (used while the program runs from the build tree), the version and the host of the
// update manifest. Only a program's main file includes this; a file built without the
// definitions sees empty values. The constants have internal linkage, so two files that see
// different values never clash.
#ifndef QUORIX_SOURCE_GUI_DIR
#define QUORIX_SOURCE_GUI_DIR ""
#endif
#ifndef QUORIX_VERSION
#define QUORIX_VERSION ""
#endif
#ifndef QUORIX_UPDATE_MANIFEST_HOST
#define QUORIX_UPDATE_MANIFEST_HOST ""
#endif

namespace quorix {

constexpr const char* BUILD_SOURCE_GUI_DIR = QUORIX_SOURCE_GUI_DIR;
constexpr const char* BUILD_VERSION = QUORIX_VERSION;
constexpr const char* BUILD_UPDATE_MANIFEST_HOST = QUORIX_UPDATE_MANIFEST_HOST;

}  // namespace quorix
