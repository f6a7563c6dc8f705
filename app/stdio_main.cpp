// The text bridge program: the controller served over lines of standard input and output
// (see app/stdio_bridge.h), with the same facilities as the program itself.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/api.h"
#include "app/error_log.h"
#include "app/linux/platform_root.h"
#include "app/stdio_bridge.h"

int main() {
  using namespace quorix;
  prepare_process_environment();
  const std::filesystem::path exe_dir = executable_dir();
  // $QUORIX_BASE_DIR, else the executable's folder: scripts name the folder they work on.
  std::filesystem::path dir = exe_dir;
  if (auto base = process_env("QUORIX_BASE_DIR"); base && !base->empty()) dir = *base;
  std::filesystem::create_directories(dir);
  LinuxPlatformRoot platform(exe_dir);
  ErrorLog error_log(dir / ERROR_LOG_FILE_NAME, platform.clock());
  error_log.open();

  // No dependency check here: every facility that the session offers is made at once.
  platform.inputs().make_all();
  Api api(platform.api_services(dir, &error_log));
  StdioWindow window(std::cout);
  api.set_window(&window);
  std::cerr << "QUORIX " << api.get_app_version() << " — dossier " << dir.string()
            << " — une commande par ligne (ex. : get_state, say train d'atterrissage)\n";
  run_stdio_bridge(api, std::cin, std::cout);
  api.set_window(nullptr);
  return 0;
}
