// The desktop integration of Windows under Wine: the data folder's choice (as plain text, and on
// real folders named with accents), the install places of outside tools, the PowerShell sound
// player's argument vector, the web-address opener's refusals, and the desktop shortcut really
// written by the shell and read back through it.
#include "platform/windows/windows_desktop_integration.h"

#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/windows/basics/wide_text.h"
#include "platform/windows/command_line.h"
#include "platform/windows/powershell_script.h"
#include "platform/windows/windows_data_folder.h"
#include "support/base64.h"
#include "support/path_text.h"
#include "tests/common/temp_dir.h"

namespace quorix::windows {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

// An environment made of the given variables alone, so the machine's own never reach a test. A
// name that is not in the map gives nullopt, while one set to "" gives an empty string, and the
// cases below tell the two apart. The map is captured by copy, so the getter may outlive its
// argument.
EnvGetter windows_env(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The choice runs in order: a non-empty QUORIX_BASE_DIR, the executable's folder if it can be
// written, the shell's known folder, LOCALAPPDATA, and the executable's folder again when nothing
// else is left. The last two sources count only when absolute: "C:AppData" has a drive but depends
// on that drive's current folder, so it is passed over. A forced folder is taken as it is, whereas
// the local ones get "QUORIX" appended.
TEST(WindowsDataFolder, Choice) {
  const fs::path exe = path_from_utf8("C:\\Program Files\\QUORIX");
  const std::string local = "C:\\Users\\Hélène\\AppData\\Local";
  const fs::path in_local = path_from_utf8(local) / "QUORIX";
  const fs::path known = path_from_utf8("D:\\Profils\\Zoé\\AppData\\Local");
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    bool exe_writable;
    std::optional<fs::path> known_folder;
    fs::path expected;
  } cases[] = {
      {"forced, with accents",
       {{"QUORIX_BASE_DIR", "D:\\Jeux\\Données"}, {"LOCALAPPDATA", local}},
       true,
       known,
       path_from_utf8("D:\\Jeux\\Données")},
      {"empty forced value ignored",
       {{"QUORIX_BASE_DIR", ""}, {"LOCALAPPDATA", local}},
       true,
       std::nullopt,
       exe},
      {"writable executable folder (portable copy)", {{"LOCALAPPDATA", local}}, true, known, exe},
      {"installed in a folder it cannot write",
       {{"LOCALAPPDATA", local}},
       false,
       std::nullopt,
       in_local},
      {"the shell's known folder before the variable",
       {{"LOCALAPPDATA", local}},
       false,
       known,
       known / "QUORIX"},
      {"a relative known folder ignored",
       {{"LOCALAPPDATA", local}},
       false,
       fs::path("AppData"),
       in_local},
      {"local folder with forward slashes",
       {{"LOCALAPPDATA", "C:/Users/h/AppData/Local"}},
       false,
       std::nullopt,
       path_from_utf8("C:/Users/h/AppData/Local") / "QUORIX"},
      {"local folder on a share",
       {{"LOCALAPPDATA", "\\\\serveur\\profils\\h"}},
       false,
       std::nullopt,
       path_from_utf8("\\\\serveur\\profils\\h") / "QUORIX"},
      {"relative local folder ignored",
       {{"LOCALAPPDATA", "AppData\\Local"}},
       false,
       std::nullopt,
       exe},
      {"drive-relative local folder ignored",
       {{"LOCALAPPDATA", "C:AppData"}},
       false,
       std::nullopt,
       exe},
      {"empty local folder ignored", {{"LOCALAPPDATA", ""}}, false, std::nullopt, exe},
      {"nothing at all", {}, false, std::nullopt, exe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path asked;
    // The probe is replaced by one that notes the folder it was asked about and gives the case's
    // answer, so no real folder is touched.
    const fs::path result = windows_base_dir(
        windows_env(c.env), exe,
        [&](const fs::path& p) {
          asked = p;
          return c.exe_writable;
        },
        c.known_folder);
    EXPECT_EQ(path_to_utf8(result), path_to_utf8(c.expected));
    // A forced folder settles the choice by itself, so whether the probe ran is left open there.
    // In the other cases it must have been asked about the executable's folder.
    if (!c.env.contains("QUORIX_BASE_DIR") || c.env.at("QUORIX_BASE_DIR").empty()) {
      EXPECT_EQ(asked, exe) << "the executable's folder is the one tested";
    }
  }
  // An exception from the probe must not leave windows_base_dir: the choice moves on to the local
  // folder, as for an answer of false.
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
    // An empty path gives empty text, so one comparison covers both the folders and the refusals.
    EXPECT_EQ(path_to_utf8(windows_ollama_data_dir(windows_env(c.env))), c.expected);
  }
  // A null getter is accepted and means that there is no profile.
  EXPECT_TRUE(windows_ollama_data_dir(nullptr).empty());
}

// The real probe and the backend, on folders named with accents: the program beside which the
// data folder lives is found writable, and a missing one is not; the shell's own known folder
// is a real absolute folder.
TEST(WindowsDataFolder, RealFolders) {
  TempDir dir;
  const fs::path exe = dir / "Hélène" / "programme";
  fs::create_directories(exe);
  const fs::path local = dir / "Hélène" / "Local";
  const fs::path missing = dir / "Hélène" / "absent";
  const std::string local_text = path_to_utf8(local);
  // A null probe selects the real one. LOCALAPPDATA is set in both calls, so only the state of the
  // program's folder decides: "programme" was created above and wins, "absent" was not and the
  // local folder is used.
  EXPECT_EQ(windows_base_dir(windows_env({{"LOCALAPPDATA", local_text}}), exe, nullptr), exe);
  EXPECT_EQ(
      path_to_utf8(windows_base_dir(windows_env({{"LOCALAPPDATA", local_text}}), missing, nullptr)),
      path_to_utf8(local / "QUORIX"));

  // The same two answers through the backend. Its environment is empty here, so the local folder
  // can come only from the replaced place.
  WindowsDesktopPlaces places;
  places.local_app_data_dir = [&] { return std::optional<fs::path>(local); };
  const WindowsDesktopIntegration desktop(windows_env({}), places);
  EXPECT_EQ(desktop.data_dir(exe), exe);
  EXPECT_EQ(path_to_utf8(desktop.data_dir(missing)), path_to_utf8(local / "QUORIX"));

  // This one asks the system itself, so the test can check only the form and existence of the
  // folder, not its name.
  const std::optional<fs::path> known = known_local_app_data_dir();
  ASSERT_TRUE(known.has_value());
  EXPECT_TRUE(is_absolute_windows_path(path_to_utf8(*known))) << path_to_utf8(*known);
  EXPECT_TRUE(fs::is_directory(*known)) << path_to_utf8(*known);
}

TEST(WindowsToolPlaces, UsualPlacesThenExpansion) {
  const std::map<std::string, std::string> vars = {
      {"LOCALAPPDATA", "C:\\Users\\Léa\\AppData\\Local"},
      {"PROGRAMFILES", "C:\\Program Files"},
      {"HOME", "/home/lea"}};
  // The user's own install place comes before the machine-wide one, and the order of the vector is
  // part of what is checked.
  const WindowsDesktopIntegration desktop(windows_env(vars));
  EXPECT_EQ(desktop.tool_fallback_paths("ollama"),
            (std::vector<fs::path>{
                path_from_utf8("C:\\Users\\Léa\\AppData\\Local\\Programs\\Ollama\\ollama.exe"),
                path_from_utf8("C:\\Program Files\\Ollama\\ollama.exe")}));
  // A place whose variable is undefined, or not absolute, would be looked for under the current
  // folder: it is left out.
  EXPECT_EQ(windows_tool_fallback_paths(
                "ollama", windows_env({{"LOCALAPPDATA", "C:\\Users\\Léa\\AppData\\Local"}})),
            (std::vector<fs::path>{
                path_from_utf8("C:\\Users\\Léa\\AppData\\Local\\Programs\\Ollama\\ollama.exe")}));
  // "Programmes" is relative, so its place is dropped and the list is empty. An unknown tool name,
  // such as the empty one below, gives an empty list too.
  EXPECT_EQ(windows_tool_fallback_paths("ollama", windows_env({{"PROGRAMFILES", "Programmes"}})),
            std::vector<fs::path>{});
  EXPECT_EQ(windows_tool_fallback_paths("", windows_env(vars)), std::vector<fs::path>{});

  const EnvGetter env = windows_env(vars);
  // An undefined name expands to nothing, so "%NOPE%/%HOME%" becomes "" + "/" + "/home/lea", hence
  // the double slash. A percent sign that encloses no name stays in the text, as in "100% sûr",
  // and inserted text is joined on without a separator.
  const std::pair<std::string, std::string> expansions[] = {
      {"%HOME%/x", "/home/lea/x"},
      {"%NOPE%/%HOME%", "%NOPE%//home/lea"},
      {"100% sûr", "100% sûr"},
      {"%%HOME%", "%%HOME%"},
      {"a%HOME%b%HOME%", "a/home/leab/home/lea"},
  };
  for (const auto& [text, expanded] : expansions)
    EXPECT_EQ(expand_percent_variables(text, env), expanded) << text;
}

TEST(PowerShell, EscapeDoublesEverySingleQuote) {
  // PowerShell also ends a single-quoted string at the typographic quotes U+2018 to U+201B, so
  // each of them is doubled like the ASCII one. Quotes that are already doubled get no special
  // treatment: two become four, which PowerShell reads back as two. A null input gives an empty
  // text.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {"C:\\Jeux\\QUORIX\\tts.wav", "C:\\Jeux\\QUORIX\\tts.wav"},
      {"l'été", "l''été"},
      {"a\u2018b\u2019c\u201Ad\u201Be", "a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be"},
      {"\u201C\u201D\u2013", "\u201C\u201D\u2013"},  // double quotes and dashes stay single
      {"''", "''''"},
      {"fin\xE2\x80", "fin\xE2\x80"},  // a cut sequence is kept as it is
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(ps_escape(input), expected);
}

TEST(PowerShell, EncodedCommandIsUtf16LittleEndian) {
  // "é" is U+00E9 (E9 00), "😀" is U+1F600, the surrogate pair D83D DE00.
  EXPECT_EQ(powershell_encoded_command("A"), base64_encode(std::string("A\0", 2)));
  // The length is passed because the bytes contain zeros: without it the string would end after
  // E9. The six bytes are one unit for "é" and two for the surrogate pair, low byte first.
  EXPECT_EQ(powershell_encoded_command("é😀"),
            base64_encode(std::string("\xE9\x00\x3D\xD8\x00\xDE", 6)));
}

// What PowerShell will run: the script decoded back from the vector's last argument.
std::string decoded_script(const std::string& encoded) {
  // An odd number of bytes cannot be UTF-16. The marker returned then equals no expected script,
  // so the comparison fails with something readable.
  const std::optional<std::string> bytes = base64_decode(encoded);
  if (!bytes || bytes->size() % 2 != 0) return "<invalid>";
  std::wstring wide;
  // Joins two bytes into one unit, low byte first: E9 00 gives 0x00E9. The casts to unsigned char
  // matter, since a negative char would be sign-extended and fill the high byte with ones. Units
  // are appended one by one, so a surrogate pair comes back whole in Windows' 16-bit wchar_t.
  for (std::size_t i = 0; i < bytes->size(); i += 2)
    wide += static_cast<wchar_t>(static_cast<unsigned char>((*bytes)[i]) |
                                 (static_cast<unsigned char>((*bytes)[i + 1]) << 8));
  return to_utf8(wide);
}

TEST(WindowsWavPlayer, ArgumentVectorKeepsEveryPathIntact) {
  const fs::path powershell =
      path_from_utf8("C:\\Windows Système\\WindowsPowerShell\\v1.0\\powershell.exe");
  // The player's program is a made-up path with a space and an accent, so the first argument is
  // put to the same trial as the sound file.
  WindowsDesktopPlaces places;
  places.powershell = [&] { return std::optional<fs::path>(powershell); };
  const WindowsDesktopIntegration desktop(windows_env({}), places);
  const struct {
    const char* wav;
    const char* script_path;  // as written between the script's single quotes
  } cases[] = {
      {"C:\\QUORIX\\tts.wav", "C:\\QUORIX\\tts.wav"},
      {"C:\\Program Files\\QUORIX\\tts 1.wav", "C:\\Program Files\\QUORIX\\tts 1.wav"},
      {"C:\\Users\\Hélène\\Données\\tts.wav", "C:\\Users\\Hélène\\Données\\tts.wav"},
      {"C:\\Jeux\\l'été\\tts.wav", "C:\\Jeux\\l''été\\tts.wav"},
      {"C:\\Jeux\\l\u2019été\\tts.wav", "C:\\Jeux\\l\u2019\u2019été\\tts.wav"},
      {"C:\\a\"b\\'; Remove-Item x; '\\tts.wav", "C:\\a\"b\\''; Remove-Item x; ''\\tts.wav"},
      {"C:\\$env:TEMP\\`n\\tts.wav", "C:\\$env:TEMP\\`n\\tts.wav"},
  };
  // The path sits between single quotes in the script, where PowerShell expands nothing:
  // "$env:TEMP" and "`n" must come out as written. Only quotes can end the string early, so in "';
  // Remove-Item x; '" both are doubled and the words between them stay part of the path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wav);
    const std::optional<std::vector<std::string>> argv =
        desktop.wav_player_command(path_from_utf8(c.wav));
    ASSERT_TRUE(argv.has_value());
    ASSERT_EQ(argv->size(), 5u);
    // The first four arguments are compared as text. The fifth is encoded, so it is decoded below
    // and compared as a script.
    EXPECT_EQ((std::vector<std::string>(argv->begin(), argv->begin() + 4)),
              (std::vector<std::string>{path_to_utf8(powershell), "-NoProfile", "-NonInteractive",
                                        "-EncodedCommand"}));
    EXPECT_EQ(decoded_script((*argv)[4]),
              std::string("(New-Object Media.SoundPlayer '") + c.script_path + "').PlaySync();");
    // The vector survives the child's command line as the C runtime reads it.
    std::vector<std::wstring> wide;
    for (const std::string& arg : *argv) wide.push_back(to_wide(arg));
    int count = 0;
    // The parser returns one block that holds both the pointers and the texts. They are copied
    // into back before LocalFree, after which parsed must not be used.
    LPWSTR* parsed = CommandLineToArgvW(command_line(wide).c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    std::vector<std::wstring> back(parsed, parsed + count);
    LocalFree(parsed);
    EXPECT_EQ(back, wide);
  }

  // Without PowerShell there is no command to run, and the caller learns it from nullopt rather
  // than from an exception.
  WindowsDesktopPlaces without;
  without.powershell = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(WindowsDesktopIntegration(windows_env({}), without).wav_player_command("C:\\a.wav"),
            std::nullopt);
  // The default looks in the system folder only.
  if (const std::optional<fs::path> system = system_powershell()) {
    EXPECT_TRUE(fs::is_regular_file(*system));
    EXPECT_EQ(system->filename(), fs::path(L"powershell.exe"));
  }
}

TEST(WindowsUrlOpener, OnlyWebAddressesReachTheShell) {
  // Records each address handed on, so that a refusal can be told from a call that was made and
  // then reported as false.
  std::vector<std::string> opened;
  WindowsDesktopPlaces places;
  places.open_address = [&](const std::string& address) { opened.push_back(address); };
  WindowsDesktopIntegration desktop(windows_env({}), places);
  const char* refused[] = {
      "",
      "file:///C:/Windows/System32/calc.exe",
      "C:\\Windows\\System32\\cmd.exe",
      "javascript:alert(1)",
      "ms-settings:privacy",
      "\\\\serveur\\partage\\setup.exe",
      "https://exemple.fr/\r\nC:\\evil.exe",
      "https://exemple.fr/\tC:\\evil.exe",
      "httpx://exemple.fr",
      "HTTPS://exemple.fr",
  };
  for (const char* address : refused) EXPECT_FALSE(desktop.open_url(address)) << address;
  // The message is built only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(opened.empty()) << "the shell was called for " << opened.front();

  EXPECT_TRUE(desktop.open_url("  https://github.com/quorix/releases/tag/v1.2.0 "));
  EXPECT_TRUE(desktop.open_url("http://exemple.fr/é\n"));
  // The opener receives the trimmed text: the spaces around the first address and the newline
  // after the second are gone, and the accent is passed on without encoding.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://github.com/quorix/releases/tag/v1.2.0",
                                              "http://exemple.fr/é"}));

  places.open_address = [](const std::string&) {
    throw std::runtime_error("Impossible d'ouvrir le navigateur");
  };
  WindowsDesktopIntegration failing(windows_env({}), places);
  // A failure of the opener itself comes out as its exception, which keeps it apart from the false
  // that means a refused address.
  EXPECT_THROW(failing.open_url("https://exemple.fr"), std::runtime_error);
}

// What a shortcut file holds. A path that the shell could not give stays empty, and the index
// starts at -1, so a 0 read back was really set by the shell.
struct ShortcutReadBack {
  fs::path target;
  fs::path working_dir;
  fs::path icon;
  int icon_index = -1;
};

// Reads a shortcut through the shell, as Explorer does.
std::optional<ShortcutReadBack> read_shortcut(const fs::path& file) {
  // COM must be ready on this thread before the link object is made, and both interfaces are
  // released before CoUninitialize. The result stays empty if the object cannot be created or the
  // file cannot be loaded, so callers can tell an unreadable shortcut from one with empty fields.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::optional<ShortcutReadBack> result;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
      if (SUCCEEDED(persist->Load(file.wstring().c_str(), STGM_READ))) {
        ShortcutReadBack back;
        // One buffer serves the three reads. Each text is copied into its path before the next
        // call overwrites it, and only when the call succeeded, so no field can take over the
        // previous one's text.
        wchar_t text[MAX_PATH * 2] = {};
        // SLGP_RAWPATH asks for the target as stored, without expansion of variables, so the
        // comparison sees what was written.
        if (SUCCEEDED(link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH)))
          back.target = fs::path(std::wstring(text));
        if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH * 2)))
          back.working_dir = fs::path(std::wstring(text));
        if (SUCCEEDED(link->GetIconLocation(text, MAX_PATH * 2, &back.icon_index)))
          back.icon = fs::path(std::wstring(text));
        result = back;
      }
      persist->Release();
    }
    // The link has its own reference, apart from the one obtained through QueryInterface, so it is
    // released whether or not the file interface was found.
    link->Release();
  }
  CoUninitialize();
  return result;
}

// The shortcut is really written by the shell and read back through it, for folders named with
// spaces, quotes and accents; the old name's shortcut goes, and an existing one stays as it is.
TEST(WindowsDesktopShortcut, WrittenByTheShellWithEveryPathIntact) {
  const char* folders[] = {
      "Program Files\\QUORIX",
      "Jeux\\l'été",
      // Wine's shell keeps the target's name in the ANSI code page inside the shortcut: U+201B,
      // outside it, is checked on a real Windows (docs/windows.md's manual list).
      "Jeux\\l\u2019atelier \u2018bis\u2019",
      "Hélène\\Données $env;`x",
  };
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    TempDir dir;
    const fs::path desktop_dir = dir / "Bureau de Zoé";
    fs::create_directories(desktop_dir);
    const fs::path exe = dir / folder / "quorix.exe";
    // The target only has to exist: nothing here runs it, so two bytes are enough.
    write_text(exe, "MZ");
    const fs::path base = dir / folder / "données";
    fs::create_directories(base);
    // A plain text file stands under the old name. Its removal must therefore depend on the name
    // and not on its being a readable shortcut.
    write_text(desktop_dir / "Zezevevur Eruvevi.lnk", "ancien");

    ensure_desktop_shortcut_in(desktop_dir, exe, base);

    EXPECT_FALSE(fs::exists(desktop_dir / "Zezevevur Eruvevi.lnk"));
    const std::optional<ShortcutReadBack> back = read_shortcut(desktop_dir / "QUORIX.lnk");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(path_to_utf8(back->target), path_to_utf8(exe));
    EXPECT_EQ(path_to_utf8(back->working_dir), path_to_utf8(base));
    EXPECT_EQ(path_to_utf8(back->icon), path_to_utf8(exe));
    EXPECT_EQ(back->icon_index, 0);
    // Lists the whole folder rather than testing known names, so that a temporary file left by the
    // writing would show as well.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(desktop_dir)) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{desktop_dir / "QUORIX.lnk"}) << "nothing left aside";
  }

  // The existing file is text that the shell could not have written. Reading the same text back
  // proves that it was neither replaced nor updated.
  TempDir dir;
  const fs::path desktop_dir = dir / "Bureau";
  write_text(desktop_dir / "QUORIX.lnk", "le raccourci du joueur");
  ensure_desktop_shortcut_in(desktop_dir, dir / "quorix.exe", dir.path());
  EXPECT_EQ(read_text(desktop_dir / "QUORIX.lnk"), "le raccourci du joueur");
}

TEST(WindowsDesktopShortcut, BackendMakesItOnlyForAnInstalledBuild) {
  TempDir dir;
  const fs::path desktop_dir = dir / "Bureau";
  fs::create_directories(desktop_dir);
  WindowsDesktopPlaces places;
  places.desktop_dir = [&] { return std::optional<fs::path>(desktop_dir); };
  WindowsDesktopIntegration desktop(windows_env({}), places);
  // The path is reported before the file exists: launcher_paths tells where the shortcut belongs,
  // not whether it is there.
  EXPECT_EQ(desktop.launcher_paths(), std::vector<fs::path>{desktop_dir / "QUORIX.lnk"});

  // A build tree: no shortcut.
  const fs::path built = dir / "build" / "app" / "quorix.exe";
  write_text(built, "MZ");
  // The mark of a build tree lies one level above the executable's folder, so looking beside the
  // program would not be enough to find it.
  write_text(dir / "build" / "CMakeCache.txt", "");
  desktop.ensure_launchers(built, dir.path());
  EXPECT_FALSE(fs::exists(desktop_dir / "QUORIX.lnk"));

  // This copy shares the temporary folder with the build tree, but no folder above it holds the
  // cache file. The shortcut must be made here, which shows that the earlier absence came from the
  // build check and not from the desktop folder.
  const fs::path installed = dir / "Programmes" / "QUORIX" / "quorix.exe";
  write_text(installed, "MZ");
  desktop.ensure_launchers(installed, dir / "données");
  const std::optional<ShortcutReadBack> back = read_shortcut(desktop_dir / "QUORIX.lnk");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(path_to_utf8(back->target), path_to_utf8(installed));

  // No desktop folder, or one that cannot be written: nothing, and no failure.
  places.desktop_dir = [] { return std::optional<fs::path>(); };
  // With no desktop folder known, the list of launchers is empty and the call below has nothing to
  // write. The test passes if it returns without throwing.
  WindowsDesktopIntegration without(windows_env({}), places);
  EXPECT_TRUE(without.launcher_paths().empty());
  without.ensure_launchers(installed, dir.path());
  places.desktop_dir = [&] { return std::optional<fs::path>(dir / "absent" / "Bureau"); };
  WindowsDesktopIntegration missing(windows_env({}), places);
  missing.ensure_launchers(installed, dir.path());
  // The missing desktop folder must not be created on the way to writing the shortcut, nor its
  // parent.
  EXPECT_FALSE(fs::exists(dir / "absent"));

  const std::optional<fs::path> known = known_desktop_dir();
  ASSERT_TRUE(known.has_value());
  EXPECT_TRUE(is_absolute_windows_path(path_to_utf8(*known))) << path_to_utf8(*known);
}

}  // namespace
}  // namespace quorix::windows
