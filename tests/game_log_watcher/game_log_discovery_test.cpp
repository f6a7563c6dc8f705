#include "game_log_watcher/game_log_discovery.h"

#include <gtest/gtest.h>

#include <map>

#include "support/environment.h"
#include "tests/common/temp_dir.h"

namespace quorix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text;

const std::string LIVE = "Roberts Space Industries/StarCitizen/LIVE/Game.log";
const std::string PTU = "Roberts Space Industries/StarCitizen/PTU/Game.log";
const std::string EPTU = "Roberts Space Industries/StarCitizen/EPTU/Game.log";
const std::string PROGRAM_FILES =
    "Program Files/Roberts Space Industries/StarCitizen/LIVE/Game.log";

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
  EXPECT_EQ(find_game_log_path({dir / "missing.log", dir.path()}, wine(dir)), std::nullopt);
  EXPECT_EQ(find_game_log_path(
                {}, GameLogSearchEnvironment{GameLogSearchEnvironment::Layout::wine_prefixes,
                                             std::nullopt, std::nullopt}),
            std::nullopt);
}

TEST(GameLogDiscovery, ExtraPathsComeFirstInTheirOrder) {
  TempDir dir;
  auto environment = wine(dir);
  write_text(dir / "home/.wine/drive_c" / LIVE, "x");
  write_text(dir / "b.log", "x");
  write_text(dir / "c.log", "x");
  EXPECT_EQ(find_game_log_path({dir / "a.log", dir / "c.log", dir / "b.log"}, environment),
            dir / "c.log");
  EXPECT_EQ(find_game_log_path({dir / "a.log"}, environment), dir / "home/.wine/drive_c" / LIVE);
}

TEST(GameLogDiscovery, SubPathsInOrderOnOneDrive) {
  const std::vector<std::string> order = {LIVE, PTU, EPTU, PROGRAM_FILES};
  for (std::size_t winner = 0; winner < order.size(); ++winner) {
    TempDir dir;
    auto environment = wine(dir);
    fs::path drive = dir / "home/.wine/drive_c";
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
  write_text(prefix / "dosdevices/d:" / LIVE, "x");
  write_text(prefix / "drive_c" / PTU, "x");
  EXPECT_EQ(find_game_log_path({}, environment), prefix / "drive_c" / PTU);
}

TEST(GameLogDiscovery, PrefixesInOrder) {
  TempDir dir;
  fs::path custom = dir / "custom-prefix";
  auto environment = wine(dir, custom);
  fs::path home = *environment.home;
  write_text(home / "Games/aaa/drive_c" / LIVE, "x");
  write_text(home / ".wine/drive_c" / LIVE, "x");
  write_text(home / "Games/star-citizen/drive_c" / LIVE, "x");
  write_text(custom / "drive_c" / LIVE, "x");

  EXPECT_EQ(find_game_log_path({}, environment), custom / "drive_c" / LIVE);
  fs::remove_all(custom);
  EXPECT_EQ(find_game_log_path({}, environment), home / "Games/star-citizen/drive_c" / LIVE);
  fs::remove_all(home / "Games/star-citizen");
  EXPECT_EQ(find_game_log_path({}, environment), home / ".wine/drive_c" / LIVE);
  fs::remove_all(home / ".wine");
  EXPECT_EQ(find_game_log_path({}, environment), home / "Games/aaa/drive_c" / LIVE);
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
  fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
  fs::create_directory_symlink(dir / "games-disk", prefix / "dosdevices/e:");
  fs::create_directories(prefix / "dosdevices/a:");  // A is never scanned

  EXPECT_EQ(wine_prefixes(environment), std::vector<fs::path>{prefix});
  EXPECT_EQ(drive_roots(environment),
            (std::vector<fs::path>{prefix / "drive_c", prefix / "dosdevices/e:"}));

  write_text(dir / "games-disk" / LIVE, "x");
  EXPECT_EQ(find_game_log_path({}, environment), prefix / "dosdevices/e:" / LIVE);
}

TEST(GameLogDiscovery, EnvironmentIsReadThroughTheLookup) {
  // The home is USERPROFILE on Windows.
  const std::string home = host_system() == HostSystem::Windows ? "USERPROFILE" : "HOME";
  std::map<std::string, std::string> variables = {{"WINEPREFIX", "/opt/prefix"},
                                                  {home, "/home/pilot"}};
  auto lookup = [&](const std::string& name) -> std::optional<std::string> {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
  auto environment = GameLogSearchEnvironment::from_environment(lookup);
  EXPECT_EQ(environment.wine_prefix, fs::path("/opt/prefix"));
  EXPECT_EQ(environment.home, fs::path("/home/pilot"));

  variables["WINEPREFIX"] = "";
  variables.erase(home);
  environment = GameLogSearchEnvironment::from_environment(lookup);
  EXPECT_EQ(environment.wine_prefix, std::nullopt);
  EXPECT_EQ(environment.home, std::nullopt);
}

TEST(GameLogDiscovery, InstallSubPathsUseTheNativeSeparator) {
  EXPECT_EQ(join_install_subpath("/root", "Roberts Space Industries\\StarCitizen\\LIVE\\Game.log"),
            fs::path("/root/Roberts Space Industries/StarCitizen/LIVE/Game.log"));
}

}  // namespace
}  // namespace quorix
