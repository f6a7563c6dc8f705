// The Windows data folder's choice, as plain text: run on both systems, and under Wine against
// a real folder whose name is outside the ANSI code page's ASCII part.
#include "app/windows/data_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "support/path_text.h"
#include "tests/common/temp_dir.h"

namespace quorix::test {
namespace {

namespace fs = std::filesystem;

EnvGetter windows_env(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(WindowsDataFolder, Choice) {
  const fs::path exe = path_from_utf8("C:\\Program Files\\QUORIX");
  const std::string local = "C:\\Users\\Hélène\\AppData\\Local";
  const fs::path in_local = path_from_utf8(local) / "QUORIX";
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    bool exe_writable;
    fs::path expected;
  } cases[] = {
      {"forced, with accents",
       {{"QUORIX_BASE_DIR", "D:\\Jeux\\Données"}, {"LOCALAPPDATA", local}},
       true,
       path_from_utf8("D:\\Jeux\\Données")},
      {"empty forced value ignored", {{"QUORIX_BASE_DIR", ""}, {"LOCALAPPDATA", local}}, true, exe},
      {"writable executable folder (portable copy)", {{"LOCALAPPDATA", local}}, true, exe},
      {"installed in a folder it cannot write", {{"LOCALAPPDATA", local}}, false, in_local},
      {"local folder with forward slashes",
       {{"LOCALAPPDATA", "C:/Users/h/AppData/Local"}},
       false,
       path_from_utf8("C:/Users/h/AppData/Local") / "QUORIX"},
      {"local folder on a share",
       {{"LOCALAPPDATA", "\\\\serveur\\profils\\h"}},
       false,
       path_from_utf8("\\\\serveur\\profils\\h") / "QUORIX"},
      {"relative local folder ignored", {{"LOCALAPPDATA", "AppData\\Local"}}, false, exe},
      {"drive-relative local folder ignored", {{"LOCALAPPDATA", "C:AppData"}}, false, exe},
      {"empty local folder ignored", {{"LOCALAPPDATA", ""}}, false, exe},
      {"nothing at all", {}, false, exe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path asked;
    const fs::path result = windows_base_dir(windows_env(c.env), exe, [&](const fs::path& p) {
      asked = p;
      return c.exe_writable;
    });
    EXPECT_EQ(path_to_utf8(result), path_to_utf8(c.expected));
    if (!c.env.contains("QUORIX_BASE_DIR") || c.env.at("QUORIX_BASE_DIR").empty()) {
      EXPECT_EQ(asked, exe) << "the executable's folder is the one tested";
    }
  }
  auto throwing = [](const fs::path&) -> bool { throw std::runtime_error("accès refusé"); };
  EXPECT_EQ(path_to_utf8(windows_base_dir(windows_env({{"LOCALAPPDATA", local}}), exe, throwing)),
            path_to_utf8(in_local))
      << "a folder that cannot be probed counts as not writable";
}

// The folder that the reset deletes with the server: only under an absolute profile folder, never
// one that a relative value would make of the current folder.
TEST(WindowsDataFolder, ServerModelsFolder) {
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    std::string expected;  // "" : no folder
  } cases[] = {
      {"profile with accents",
       {{"USERPROFILE", "C:\\Users\\Hélène"}},
       path_to_utf8(path_from_utf8("C:\\Users\\Hélène") / ".ollama")},
      {"profile on a share",
       {{"USERPROFILE", "\\\\serveur\\profils\\h"}},
       path_to_utf8(path_from_utf8("\\\\serveur\\profils\\h") / ".ollama")},
      {"relative profile", {{"USERPROFILE", "Users\\h"}}, ""},
      {"drive-relative profile", {{"USERPROFILE", "C:Users"}}, ""},
      {"empty profile", {{"USERPROFILE", ""}}, ""},
      {"no profile", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_to_utf8(windows_ollama_data_dir(windows_env(c.env))), c.expected);
  }
  EXPECT_TRUE(windows_ollama_data_dir(nullptr).empty());
}

// The real probe, on folders named with accents: the program beside which the data folder
// lives is found writable, and a missing one is not.
TEST(WindowsDataFolder, RealFolders) {
  TempDir dir;
  const fs::path exe = dir / "Hélène" / "programme";
  fs::create_directories(exe);
  const std::string local = path_to_utf8(dir / "Hélène" / "Local");
  EXPECT_EQ(windows_base_dir(windows_env({{"LOCALAPPDATA", local}}), exe, nullptr), exe);
  const fs::path missing = dir / "Hélène" / "absent";
  if (is_absolute_windows_path(local)) {
    EXPECT_EQ(
        path_to_utf8(windows_base_dir(windows_env({{"LOCALAPPDATA", local}}), missing, nullptr)),
        path_to_utf8(path_from_utf8(local) / "QUORIX"));
  } else {
    EXPECT_EQ(windows_base_dir(windows_env({{"LOCALAPPDATA", local}}), missing, nullptr), missing)
        << "a Linux path is no Windows one";
  }
}

}  // namespace
}  // namespace quorix::test
