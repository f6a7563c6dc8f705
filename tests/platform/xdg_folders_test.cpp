/*
 * Checks the order in which resolve_base_dir picks a folder: a forced one, the executable's own if
 * writable, the XDG data home, the default under HOME, and at last the executable's folder even
 * when it is not writable. The environment and the write test are passed in as functions, so plain
 * values describe each case.
 */
#include "platform/linux/desktop/xdg_folders.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace quorix::test {
namespace {

namespace fs = std::filesystem;

// The lambda holds its own copy of the map, so the getter outlives the temporary passed in.
EnvGetter env_of(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(XdgFolders, BaseDirChoice) {
  const fs::path exe = "/opt/quorix/bin";
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    bool exe_writable;
    fs::path expected;
  } cases[] = {
      {"forced", {{"QUORIX_BASE_DIR", "/data/q"}, {"HOME", "/home/a"}}, true, "/data/q"},
      {"empty forced value ignored", {{"QUORIX_BASE_DIR", ""}}, true, exe},
      {"writable executable folder", {{"HOME", "/home/a"}}, true, exe},
      {"XDG data home",
       {{"XDG_DATA_HOME", "/home/a/data"}, {"HOME", "/home/a"}},
       false,
       "/home/a/data/quorix"},
      {"relative XDG value ignored",
       {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/a"}},
       false,
       "/home/a/.local/share/quorix"},
      {"home", {{"HOME", "/home/a"}}, false, "/home/a/.local/share/quorix"},
      {"nothing at all", {}, false, exe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path asked;
    auto result = resolve_base_dir(env_of(c.env), exe, [&](const fs::path& p) {
      asked = p;
      return c.exe_writable;
    });
    EXPECT_EQ(result, c.expected);
    // A forced folder wins whatever the write test says, so `asked` is checked only when none is
    // forced.
    if (!c.env.contains("QUORIX_BASE_DIR") || c.env.at("QUORIX_BASE_DIR").empty()) {
      EXPECT_EQ(asked, exe) << "the executable's folder is the one tested";
    }
  }
  // A write test that throws counts as "not writable", so the choice moves on to HOME.
  auto throwing = [](const fs::path&) -> bool { throw std::runtime_error("stat"); };
  EXPECT_EQ(resolve_base_dir(env_of({{"HOME", "/h"}}), exe, throwing), "/h/.local/share/quorix");
}

}  // namespace
}  // namespace quorix::test
