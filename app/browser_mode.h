#pragma once
// The program in browser mode: the panel served on 127.0.0.1 by the loopback host, with its
// two addresses printed on standard output (players open the first one; scripts and the
// browser tests read the line), then start-up's normal path on that host. The same on every
// system; only what watches the host from outside (a signal, a console event, a second start)
// is the caller's.
//
// Threads: runs the host's loop on the calling (main) thread until the host quits.
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>

#include "app/api.h"
#include "app/startup.h"
#include "app/window_geometry.h"

namespace quorix {

class LoopbackHost;

// Scratch files of the browser dialogs (uploads) are kept there, under the data folder.
inline constexpr const char* BROWSER_TEMP_DIR_NAME = "tmp_navigateur";

// Called once the host listens and its addresses are printed; what it returns is kept until
// start-up has ended and is destroyed before the host (a guard that lets a signal end
// the loop, say). May return null.
using ServingWatch = std::function<std::shared_ptr<void>(LoopbackHost& host)>;

// The two lines with the panel's and the overlay's addresses, flushed at once: on a pipe the
// stream is fully buffered, and whoever waits for the address would wait for the end.
void print_panel_addresses(const LoopbackHost& host, std::ostream& out);

// Serves the pages of `gui_dir` and runs start-up on them; returns start-up's exit status.
// Throws what the host or the controller throws when they cannot be made.
int run_browser_mode(ApiServices services, StartupOptions options,
                     const std::filesystem::path& gui_dir, const std::filesystem::path& base_dir,
                     MonitorInfo* monitors, const WindowConfig& window_config, std::ostream& out,
                     const ServingWatch& watch = {});

}  // namespace quorix
