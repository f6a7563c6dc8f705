/*
 * Tests the launcher files that start the program from a Linux desktop: their text, the folders
 * they go to, and when they are created, kept or refused. The text tests undo the escaping with a
 * small reader of their own and compare the result with the original path. The folder and creation
 * tests work in temporary homes, reached through a getter that stands for the environment.
 */
#include "platform/linux/desktop/xdg_launchers.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/desktop_integration.h"
#include "tests/common/temp_dir.h"

namespace quorix::test {
namespace {

namespace fs = std::filesystem;

EnvGetter env_with(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The value of `key` in a launcher's text.
std::string value_of(const std::string& text, const std::string& key) {
  // The leading newline keeps the key from matching inside a longer key or a value. For "Exec" the
  // offset then grows by 6: the newline, four letters and the equals sign. A last line without a
  // newline also works, since substr stops at the end of the text.
  auto at = text.find("\n" + key + "=");
  if (at == std::string::npos) return "(absent)";
  at += key.size() + 2;
  return text.substr(at, text.find('\n', at) - at);
}

// Reads an Exec value back as a desktop would: string unescaping, then one quoted argument.
std::string exec_argument_read_back(const std::string& value) {
  // The two layers must be undone in this order, the reverse of writing: the string escapes common
  // to values first, then the quoting that belongs to Exec alone.
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      static const std::map<char, char> escapes{
          {'s', ' '}, {'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'\\', '\\'}};
      char n = value[++i];
      auto known = escapes.find(n);
      // An unknown escape is reported and dropped, and reading goes on, so one run shows every bad
      // escape in the value.
      EXPECT_NE(known, escapes.end()) << "invalid string escape \\" << n;
      if (known != escapes.end()) unescaped += known->second;
      continue;
    }
    unescaped += value[i];
  }
  EXPECT_EQ(unescaped.front(), '"');
  EXPECT_EQ(unescaped.back(), '"');
  std::string arg;
  // Skips the outer quotes. Inside them a backslash must precede one of the four characters that
  // need it, a percent sign must be doubled, and a bare quote, backtick or dollar is an error.
  for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
    char c = unescaped[i];
    if (c == '\\') {
      c = unescaped[++i];
      EXPECT_TRUE(c == '"' || c == '`' || c == '$' || c == '\\') << "stray escape of " << c;
    } else if (c == '%') {
      EXPECT_EQ(unescaped[++i], '%') << "a lone % would be a field code";
    } else {
      EXPECT_TRUE(c != '"' && c != '`' && c != '$') << "unescaped " << c;
    }
    arg += c;
  }
  return arg;
}

// Each path must come back byte for byte, whether it holds quotes, UTF-8 bytes, a leading space or
// a tab.
TEST(DesktopShortcut, ExecLineKeepsOddPaths) {
  const std::string paths[] = {
      "/opt/quorix/quorix",
      "/home/o'brien/Jeux \xE2\x80\x99n\xE2\x80\x99 co/quorix",
      "/home/a/\"cité\"/`x`/$HOME/100%/back\\slash/quorix",
      " /lead/space\tand tab/quorix",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    std::string text = desktop_launcher_text(path, "/data", std::nullopt);
    EXPECT_EQ(exec_argument_read_back(value_of(text, "Exec")), path);
  }
  // Shows both layers at once. Quoting turns a backslash into two, and the string escaping doubles
  // them to four; a quote or dollar gains one backslash, which becomes two. The percent sign is
  // only doubled, as no backslash is involved.
  EXPECT_EQ(desktop_exec_argument("/a\\b\"c$%"), R"("/a\\\\b\\"c\\$%%")");
}

TEST(DesktopShortcut, LauncherContent) {
  std::string text =
      desktop_launcher_text("/opt/q/quorix", "/home/a/l'été", fs::path("/d/icon.ico"));
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_EQ(value_of(text, "Type"), "Application");
  EXPECT_EQ(value_of(text, "Name"), "QUORIX");
  EXPECT_EQ(value_of(text, "Exec"), "\"/opt/q/quorix\"");
  EXPECT_EQ(value_of(text, "Path"), "/home/a/l'été");
  EXPECT_EQ(value_of(text, "Icon"), "/d/icon.ico");
  // Path is a plain string value: its backslash is doubled once, with no quotes around it.
  EXPECT_EQ(value_of(desktop_launcher_text("/q", "C:\\x", std::nullopt), "Path"), "C:\\\\x");
  EXPECT_EQ(value_of(desktop_launcher_text("/q", "/x", std::nullopt), "Icon"), "quorix");
}

// The build folder is recognised by its CMakeCache.txt, looked for in the executable's folder and
// up to three levels above. From build/a/b/c the search climbs b, a, build and finds it; from
// build/a/b/c/d it stops at a. The nested folders need not exist.
TEST(DesktopShortcut, DevelopmentRunDetection) {
  TempDir dir;
  write_text(dir / "build" / "CMakeCache.txt", "");
  write_text(dir / "build" / "app" / "quorix", "");
  EXPECT_TRUE(is_development_run(dir / "build" / "app" / "quorix"));
  EXPECT_TRUE(is_development_run(dir / "build" / "a" / "b" / "c" / "quorix")) << "3 levels up";
  EXPECT_FALSE(is_development_run(dir / "build" / "a" / "b" / "c" / "d" / "quorix"));
  EXPECT_FALSE(is_development_run(dir / "opt" / "quorix"));
}

TEST(DesktopShortcut, Folders) {
  TempDir home;
  auto base = env_with({{"HOME", home.path().string()}});
  EXPECT_EQ(user_applications_dir(base), home / ".local/share/applications");
  EXPECT_EQ(user_desktop_dir(base), home / "Desktop");
  EXPECT_EQ(user_applications_dir(
                env_with({{"HOME", home.path().string()}, {"XDG_DATA_HOME", "/x/data"}})),
            fs::path("/x/data/applications"));
  EXPECT_EQ(user_applications_dir(env_with({})), std::nullopt);
  EXPECT_EQ(user_desktop_dir(env_with({{"HOME", "relative"}})), std::nullopt);

  // A desktop set to the home folder itself means there is none, so the result is empty. A value
  // that is neither absolute nor under $HOME is ignored instead, and the default Desktop folder is
  // used.
  const struct {
    std::string file;
    std::optional<fs::path> expected;
  } cases[] = {
      {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/DL\"\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n",
       home / "Bureau"},
      {"XDG_DESKTOP_DIR=\"/srv/desk top\"\n", fs::path("/srv/desk top")},
      {"XDG_DESKTOP_DIR=\"$HOME/\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=relative\n", home / "Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOME/Mon \\\"Bureau\\\"\"\n", home / "Mon \"Bureau\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_text(home / ".config" / "user-dirs.dirs", c.file);
    EXPECT_EQ(user_desktop_dir(base), c.expected);
  }
  // The home still holds the file of the last case, so this result shows that XDG_CONFIG_HOME
  // takes precedence over .config.
  TempDir config;
  write_text(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(user_desktop_dir(env_with(
                {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", config.path().string()}})),
            home / "Schreibtisch");
}

TEST(DesktopShortcut, CreatesMissingLaunchersOnly) {
  TempDir home, install;
  write_text(install / "quorix", "");
  fs::create_directories(home / "Desktop");
  write_text(home / "Desktop" / "Zezevevur Eruvevi.desktop", "old");
  write_text(home / ".local/share/applications" / "Zezevevur Eruvevi.desktop", "old");
  auto env = env_with({{"HOME", home.path().string()}});

  // Launchers under the older file name are removed from both folders as the new ones are written.
  ensure_desktop_shortcut(install / "quorix", install.path(), env);
  EXPECT_FALSE(fs::exists(home / "Desktop" / "Zezevevur Eruvevi.desktop"));
  EXPECT_FALSE(fs::exists(home / ".local/share/applications" / "Zezevevur Eruvevi.desktop"));
  for (const auto& file : desktop_launcher_paths(env)) {
    SCOPED_TRACE(file.string());
    std::string text = read_text(file);
    EXPECT_EQ(exec_argument_read_back(value_of(text, "Exec")), (install / "quorix").string());
    EXPECT_EQ(value_of(text, "Path"), install.path().string());
    EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);
  }
  // Without this count, the loop above would pass even if no launcher path were returned.
  EXPECT_EQ(desktop_launcher_paths(env).size(), 2u);

  // The player's own launcher is left as it is.
  write_text(home / "Desktop" / "quorix.desktop", "mine");
  // Another executable is given here, so a rewritten launcher would no longer read "mine".
  ensure_desktop_shortcut(install / "elsewhere", install.path(), env);
  EXPECT_EQ(read_text(home / "Desktop" / "quorix.desktop"), "mine");
}

TEST(DesktopShortcut, RefusedOrHarmless) {
  TempDir home, tree;
  write_text(tree / "CMakeCache.txt", "");
  auto env = env_with({{"HOME", home.path().string()}});
  // The CMakeCache.txt one level above the app folder marks this as a development run, so even the
  // applications folder must not appear.
  ensure_desktop_shortcut(tree / "app" / "quorix", tree.path(), env);
  EXPECT_TRUE(fs::is_empty(home.path())) << "a development run makes no launcher";

  // No desktop folder: only the applications launcher, no folder made.
  TempDir install;
  ensure_desktop_shortcut(install / "quorix", install.path(), env);
  EXPECT_TRUE(fs::exists(home / ".local/share/applications/quorix.desktop"));
  EXPECT_FALSE(fs::exists(home / "Desktop"));

  // An applications "folder" that is a file, no home at all: nothing thrown.
  TempDir blocked;
  write_text(blocked / ".local/share/applications", "file");
  EXPECT_NO_THROW(ensure_desktop_shortcut(install / "quorix", install.path(),
                                          env_with({{"HOME", blocked.path().string()}})));
  EXPECT_NO_THROW(ensure_desktop_shortcut(install / "quorix", install.path(), env_with({})));
  // A null getter must be tolerated like an environment without variables.
  EXPECT_NO_THROW(ensure_desktop_shortcut(install / "quorix", install.path(), nullptr));
}

}  // namespace
}  // namespace quorix::test
