/*
 * Checks where the search looks for Game.log and which file wins when several exist. The search
 * tests build a small tree in a TempDir and pass a GameLogSearchEnvironment pointing into it, so
 * the result does not hang on the machine's own home or variables. Extra paths rank first, then
 * the Wine prefixes, then the drives of a prefix, then the sub-paths of a drive; files are put at
 * rival places and the winner compared. Other tests hand launcher texts or a variable lookup
 * straight to the helpers.
 */
#include "game_log_watcher/game_log_discovery.h"

#include <gtest/gtest.h>

#include <map>

#include "support/environment.h"
#include "support/path_text.h"
#include "tests/common/temp_dir.h"

namespace quorix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text;

// The sub-paths are relative to a drive root; SubPathsInOrderOnOneDrive holds their ranking, which
// is the order of these constants.
const std::string LIVE = "Roberts Space Industries/StarCitizen/LIVE/Game.log";
const std::string PTU = "Roberts Space Industries/StarCitizen/PTU/Game.log";
const std::string EPTU = "Roberts Space Industries/StarCitizen/EPTU/Game.log";
const std::string PROGRAM_FILES =
    "Program Files/Roberts Space Industries/StarCitizen/LIVE/Game.log";
const std::string PROGRAM_FILES_PTU =
    "Program Files/Roberts Space Industries/StarCitizen/PTU/Game.log";

// Builds a Wine search confined to `dir`: its home is created there, and the data and config
// folders stay unset. `prefix` stands for WINEPREFIX and is not created here.
GameLogSearchEnvironment wine(const TempDir& dir, std::optional<fs::path> prefix = std::nullopt) {
  GameLogSearchEnvironment environment;
  environment.layout = GameLogSearchEnvironment::Layout::wine_prefixes;
  environment.home = dir.path() / "home";
  environment.wine_prefix = std::move(prefix);
  fs::create_directories(*environment.home);
  return environment;
}

TEST(GameLogDiscovery, NothingFound) {
  TempDir dir;
  // The second extra path exists but is a folder, which must not pass for a log file.
  EXPECT_EQ(find_game_log_path({dir / "missing.log", dir.path()}, wine(dir)), std::nullopt);
  // With every folder unset the search has nowhere to look and must still return quietly.
  EXPECT_EQ(
      find_game_log_path(
          {}, GameLogSearchEnvironment{GameLogSearchEnvironment::Layout::wine_prefixes,
                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
      std::nullopt);
}

TEST(GameLogDiscovery, ExtraPathsComeFirstInTheirOrder) {
  TempDir dir;
  auto environment = wine(dir);
  write_text(dir / "home/.wine/drive_c" / LIVE, "x");
  write_text(dir / "b.log", "x");
  write_text(dir / "c.log", "x");
  // a.log was never written, so it is skipped; c.log then wins over b.log by its place in the
  // list, not by name.
  EXPECT_EQ(find_game_log_path({dir / "a.log", dir / "c.log", dir / "b.log"}, environment),
            dir / "c.log");
  // When none of the extra paths exists, the search goes on to the prefixes.
  EXPECT_EQ(find_game_log_path({dir / "a.log"}, environment), dir / "home/.wine/drive_c" / LIVE);
}

TEST(GameLogDiscovery, SubPathsInOrderOnOneDrive) {
  const std::vector<std::string> order = {LIVE, PTU, EPTU, PROGRAM_FILES, PROGRAM_FILES_PTU};
  for (std::size_t winner = 0; winner < order.size(); ++winner) {
    TempDir dir;
    auto environment = wine(dir);
    fs::path drive = dir / "home/.wine/drive_c";
    // Writes the expected winner and everything ranked below it. With winner = 2, LIVE and PTU are
    // absent and EPTU must beat both Program Files paths.
    for (std::size_t i = winner; i < order.size(); ++i) write_text(drive / order[i], "x");
    EXPECT_EQ(find_game_log_path({}, environment), drive / order[winner]) << order[winner];
  }
}

TEST(GameLogDiscovery, DriveCBeforeDriveDWhateverTheFolder) {
  // A prefix's drive letters are folders named "c:", "d:"...: names only Linux can hold.
  if (host_system() == HostSystem::Windows) GTEST_SKIP() << "Wine prefixes are Linux folders";
  TempDir dir;
  auto environment = wine(dir);
  fs::path prefix = dir / "home/Games/star-citizen";
  // Drive D gets the better sub-path, LIVE, and drive C only PTU. C must still win: all sub-paths
  // of one drive are tried before the next drive.
  write_text(prefix / "dosdevices/d:" / LIVE, "x");
  write_text(prefix / "drive_c" / PTU, "x");
  EXPECT_EQ(find_game_log_path({}, environment), prefix / "drive_c" / PTU);
}

TEST(GameLogDiscovery, PrefixesInOrder) {
  TempDir dir;
  fs::path custom = dir / "custom-prefix";
  auto environment = wine(dir, custom);
  fs::path home = *environment.home;
  // The four prefixes hold the same sub-path, so the prefix order alone decides. "aaa" is written
  // first and sorts first among the Games folders, yet must come last.
  write_text(home / "Games/aaa/drive_c" / LIVE, "x");
  write_text(home / ".wine/drive_c" / LIVE, "x");
  write_text(home / "Games/star-citizen/drive_c" / LIVE, "x");
  write_text(custom / "drive_c" / LIVE, "x");

  EXPECT_EQ(find_game_log_path({}, environment), custom / "drive_c" / LIVE);
  // Removing the winner each time uncovers the next: WINEPREFIX, ~/Games/star-citizen, ~/.wine,
  // then the other folders of ~/Games.
  fs::remove_all(custom);
  EXPECT_EQ(find_game_log_path({}, environment), home / "Games/star-citizen/drive_c" / LIVE);
  fs::remove_all(home / "Games/star-citizen");
  EXPECT_EQ(find_game_log_path({}, environment), home / ".wine/drive_c" / LIVE);
  fs::remove_all(home / ".wine");
  EXPECT_EQ(find_game_log_path({}, environment), home / "Games/aaa/drive_c" / LIVE);
}

// The launchers' own places, with their files as the launchers write them: a Lutris game
// configuration naming its prefix, a bottle of Bottles, Proton prefixes of the Steam library
// and of a second library listed in libraryfolders.vdf (Flatpak installs included).
TEST(GameLogDiscovery, PrefixesOfTheLaunchers) {
  // The launchers and their prefixes are those of Linux; Windows looks on its drives.
  if (host_system() == HostSystem::Windows) GTEST_SKIP() << "Linux launchers";
  TempDir dir;
  auto environment = wine(dir);
  const fs::path home = *environment.home;
  const fs::path lutris_prefix_dir = dir / "jeux/star-citizen-lutris";
  // The prefix lies outside the home, so it can be found only through the `prefix:` line of this
  // file.
  write_text(home / ".config/lutris/games/star-citizen-1700000000.yml",
             "game:\n  exe: " + lutris_prefix_dir.string() +
                 "/drive_c/Program Files/Roberts Space Industries/RSI Launcher/RSI Launcher.exe\n"
                 "  prefix: " +
                 lutris_prefix_dir.string() +
                 "\nsystem: {}\nwine:\n  version: lutris-GE-Proton8-26-x86_64\n");
  fs::create_directories(lutris_prefix_dir / "drive_c");
  const fs::path bottle = home / ".var/app/com.usebottles.bottles/data/bottles/bottles/RSI";
  fs::create_directories(bottle / "drive_c");
  const fs::path steam = home / ".local/share/Steam";
  const fs::path library = dir / "disque2/SteamLibrary";
  // Entry "0" is the Steam folder itself and entry "1" a library on another disk, again reachable
  // only through this list.
  write_text(
      steam / "steamapps/libraryfolders.vdf",
      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.string() +
          "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t\"3412851651212171209\"\n"
          "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"178670536\"\n\t\t}\n\t}\n\t\"1\"\n\t{\n"
          "\t\t\"path\"\t\t\"" +
          library.string() + "\"\n\t\t\"label\"\t\t\"\"\n\t}\n}\n");
  fs::create_directories(steam / "steamapps/compatdata/228980/pfx/drive_c");
  const fs::path proton = library / "steamapps/compatdata/3228590157/pfx";
  fs::create_directories(proton / "drive_c");
  fs::create_directories(home / ".wine/drive_c");

  // No Game.log exists yet: prefixes are listed for themselves, in search order, with ~/.wine
  // after those of the launchers.
  EXPECT_EQ(
      wine_prefixes(environment),
      (std::vector<fs::path>{lutris_prefix_dir, bottle, steam / "steamapps/compatdata/228980/pfx",
                             proton, home / ".wine"}));
  struct Case {
    fs::path prefix;
    std::string subpath;
  };
  // The cases run from the lowest rank to the highest, and earlier files stay in place. So the
  // bottle's log must beat Proton's, and the Lutris one must beat both.
  for (const Case& c : {Case{proton, PROGRAM_FILES_PTU}, Case{bottle, PROGRAM_FILES},
                        Case{lutris_prefix_dir, PROGRAM_FILES}}) {
    write_text(c.prefix / "drive_c" / c.subpath, "x");
    EXPECT_EQ(find_game_log_path({}, environment), c.prefix / "drive_c" / c.subpath);
  }
  // Not found: the message says where it looked and where to give the path.
  TempDir empty;
  // Only the bare home exists here, so the list of places is empty and the text names the kinds of
  // places instead.
  auto nowhere = wine(empty);
  EXPECT_EQ(game_log_not_found_text(game_log_search_places(nowhere), nowhere.layout),
            "Game.log introuvable : aucun préfixe Wine trouvé (WINEPREFIX, ~/Games, Lutris, "
            "Bottles, Steam, ~/.wine). Indique son emplacement dans Système > Journal du jeu.");
  // A .wine folder without any drive in it is already a place to name in the message.
  fs::create_directories(*nowhere.home / ".wine");
  EXPECT_EQ(game_log_not_found_text(game_log_search_places(nowhere), nowhere.layout),
            "Game.log introuvable (cherché dans : " + (*nowhere.home / ".wine").string() +
                "). Indique son emplacement dans Système > Journal du jeu.");
}

TEST(GameLogDiscovery, LauncherFilesAreReadWithCare) {
  // The launchers and their prefixes are those of Linux; Windows looks on its drives.
  if (host_system() == HostSystem::Windows) GTEST_SKIP() << "Linux launchers";
  // Doubled backslashes in the file become single ones. The empty path, the longer key "pathx" and
  // a last "path" with no value add nothing to the list.
  EXPECT_EQ(steam_library_paths("\"path\" \"C:\\\\Program Files (x86)\\\\Steam\"\n\"path\"\t\"\"\n"
                                "\"pathx\" \"/no\"\n\"path\""),
            (std::vector<fs::path>{"C:\\Program Files (x86)\\Steam"}));
  const fs::path home = "/home/pilot";
  // Quotes around the value are taken off and the blank inside it is kept.
  EXPECT_EQ(lutris_prefix("game:\n  prefix: '/opt/sc prefix'\n", home), fs::path("/opt/sc prefix"));
  // The tilde becomes the given home, and the carriage return of a Windows line end is not part of
  // the path.
  EXPECT_EQ(lutris_prefix("  prefix: ~/Games/sc\r\n", home), home / "Games/sc");
  // A relative path and an empty value are both refused, which leaves no prefix.
  EXPECT_EQ(lutris_prefix("  prefix: relative/path\n  prefix:\n", home), std::nullopt);
  EXPECT_EQ(lutris_prefix("game:\n  exe: /x\n", home), std::nullopt);
}

TEST(GameLogDiscovery, DriveRootsListEachFolderOnce) {
  // A prefix's drive letters are folders named "c:", "d:"...: names only Linux can hold.
  if (host_system() == HostSystem::Windows) GTEST_SKIP() << "Wine prefixes are Linux folders";
  TempDir dir;
  auto environment = wine(dir);
  fs::path prefix = *environment.home / "Games/star-citizen";
  fs::create_directories(prefix / "drive_c");
  fs::create_directories(prefix / "dosdevices");
  fs::create_directories(dir / "games-disk");
  // The link is relative to dosdevices, so c: resolves to the prefix's drive_c. That folder is
  // already listed under its own name and must not appear twice.
  fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
  // Drive e: leads out of the prefix, and is expected under the link's path, not under that of its
  // target.
  fs::create_directory_symlink(dir / "games-disk", prefix / "dosdevices/e:");
  fs::create_directories(prefix / "dosdevices/a:");  // A is never scanned

  EXPECT_EQ(wine_prefixes(environment), std::vector<fs::path>{prefix});
  EXPECT_EQ(drive_roots(environment),
            (std::vector<fs::path>{prefix / "drive_c", prefix / "dosdevices/e:"}));

  write_text(dir / "games-disk" / LIVE, "x");
  // The log found through e: keeps the link in its path too.
  EXPECT_EQ(find_game_log_path({}, environment), prefix / "dosdevices/e:" / LIVE);
}

TEST(GameLogDiscovery, EnvironmentIsReadThroughTheLookup) {
  // The home is USERPROFILE on Windows.
  const std::string home = host_system() == HostSystem::Windows ? "USERPROFILE" : "HOME";
  // Only absolute folders count, and a Windows one starts with its drive.
  const std::string data_home =
      host_system() == HostSystem::Windows ? "C:/data/pilot" : "/data/pilot";
  std::map<std::string, std::string> variables = {{"WINEPREFIX", "/opt/prefix"},
                                                  {home, "/home/pilot"},
                                                  {"XDG_DATA_HOME", data_home},
                                                  {"XDG_CONFIG_HOME", "relative/config"}};
  // Reads `variables` by reference, so the changes made further down are seen by the second
  // from_environment.
  auto lookup = [&](const std::string& name) -> std::optional<std::string> {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
  auto environment = GameLogSearchEnvironment::from_environment(lookup);
  EXPECT_EQ(environment.wine_prefix, fs::path("/opt/prefix"));
  EXPECT_EQ(environment.home, fs::path("/home/pilot"));
  EXPECT_EQ(environment.data_home, path_from_utf8(data_home));
  EXPECT_EQ(environment.config_home, std::nullopt);  // relative values are invalid

  // A variable set to an empty text must count as unset, just like the erased home.
  variables["WINEPREFIX"] = "";
  variables.erase(home);
  environment = GameLogSearchEnvironment::from_environment(lookup);
  EXPECT_EQ(environment.wine_prefix, std::nullopt);
  EXPECT_EQ(environment.home, std::nullopt);
}

TEST(GameLogDiscovery, InstallSubPathsUseTheNativeSeparator) {
  // On Linux a backslash is an ordinary character of a file name, so the sub-path has to be split
  // at each one; appended as it is, it would make a single odd name.
  EXPECT_EQ(join_install_subpath("/root", "Roberts Space Industries\\StarCitizen\\LIVE\\Game.log"),
            fs::path("/root/Roberts Space Industries/StarCitizen/LIVE/Game.log"));
}

}  // namespace
}  // namespace quorix
