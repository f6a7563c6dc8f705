#pragma once
// The addresses of the gui folder's pages inside the web views: quorix://app/<path>. The
// scheme is served by the host from the gui folder alone, so that a page can reach nothing
// else of the disk and the bridge is offered to these pages only.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorix {

inline constexpr std::string_view GUI_URI_SCHEME = "quorix";
inline constexpr std::string_view GUI_URI_PREFIX = "quorix://app/";

// The address of a file of the gui folder, "index.html" -> "quorix://app/index.html", each
// byte outside the unreserved set of addresses percent-encoded. Nothing when `page` is not a
// plain relative path inside the folder (absolute, "..", empty, backslashes).
std::optional<std::string> gui_page_uri(std::string_view page);

// True for the addresses that gui_page_uri makes (query and fragment allowed).
bool is_gui_uri(std::string_view uri);

// The file that the path part of an address names, "/css/panel.css" -> gui_dir/css/panel.css,
// percent-escapes decoded. Nothing when the path leaves the folder (also through a symbolic
// link), names no regular file, or is malformed. `gui_dir` must be canonical.
std::optional<std::filesystem::path> resolve_gui_file(const std::filesystem::path& gui_dir,
                                                      std::string_view uri_path);

// The content type to serve a file with, by its extension.
std::string gui_mime_type(const std::filesystem::path& file);

}  // namespace quorix
