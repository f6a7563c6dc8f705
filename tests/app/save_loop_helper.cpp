// Saves the command list (with its mirror into the active profile) and renames the profile
// in a loop, as fast as it can, until it is killed. argv[1]: the data folder.
#include <iostream>

#include "app/api.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  quorix::SystemClock clock;
  quorix::ApiServices services;
  services.base_dir = argv[1];
  services.clock = &clock;
  quorix::Api api(std::move(services));
  std::string id = *api.profiles().active_id();
  std::cout << "ready" << std::endl;
  for (long i = 0;; ++i) {
    api.command_list().add_command(
        {.phrase = "commande numéro " + std::to_string(i) + std::string(200, 'x'),
         .keys = "ctrl+a"});
    if (api.commands().size() > 40) api.command_list().delete_command(0);
    api.profiles().rename(id, "Profil " + std::to_string(i));
  }
}
