// The start-up and maintenance pieces on Win32 under Wine: the DPI declaration with its system
// functions present or missing, the registry's uninstall list read back from keys the test
// writes (under a key of its own in HKEY_CURRENT_USER), WinVerifyTrust's verdicts, and the
// crash report of a program that crashes on purpose.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/crash_handler.h"
#include "assistant/server_uninstall.h"
#include "platform/windows/authenticode_check.h"
#include "platform/windows/basics/wide_text.h"
#include "platform/windows/crash_filter.h"
#include "platform/windows/dpi_awareness.h"
#include "platform/windows/uninstall_registry_windows.h"
#include "platform/windows/windows_process_runner.h"
#include "support/path_text.h"
#include "tests/common/temp_dir.h"

namespace quorix::windows {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text;

TEST(DpiAwareness, DeclaredWithWhatTheSystemHas) {
  struct Case {
    const char* what;
    DpiLibraries libraries;
    DpiAwareness expected;
  };
  const std::vector<Case> cases = {
      // A library without the function, then a missing one: the next way is tried.
      {"no per-monitor function", {L"kernel32.dll", L"user32.dll"}, DpiAwareness::SystemWide},
      {"no shcore", {L"quorix-absent-shcore.dll", L"user32.dll"}, DpiAwareness::SystemWide},
      {"neither", {L"quorix-absent-shcore.dll", L"kernel32.dll"}, DpiAwareness::Unchanged},
      {"the system's own", {}, DpiAwareness::PerMonitor},
  };
  for (const auto& c : cases) EXPECT_EQ(declare_dpi_awareness(c.libraries), c.expected) << c.what;
}

// A key of the test's own under HKCU\Software\QUORIX-tests, removed with all it holds.
class TestKey {
 public:
  TestKey() {
    path_ = L"Software\\QUORIX-tests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64());
  }
  ~TestKey() {
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
    // The tests' common key goes with its last test key (it stays while another run holds one).
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\QUORIX-tests");
  }
  std::string path() const { return to_utf8(path_); }

  void set(const std::wstring& subkey, const std::wstring& name, DWORD type,
           const std::wstring& text) {
    const std::wstring full = path_ + L"\\" + subkey;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, full.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    if (!name.empty()) {
      EXPECT_EQ(
          RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
          ERROR_SUCCESS);
    }
    RegCloseKey(key);
  }
  void set_dword(const std::wstring& subkey, const std::wstring& name, DWORD value) {
    const std::wstring full = path_ + L"\\" + subkey;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, full.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
    RegCloseKey(key);
  }

 private:
  std::wstring path_;
};

TEST(UninstallRegistry, ReadsTheEntriesOfEachPlace) {
  TestKey key;
  const std::wstring native = L"Machine\\Uninstall\\";
  const std::wstring user = L"User\\Uninstall\\";
  key.set(native + L"Git_is1", L"DisplayName", REG_SZ, L"Git");
  key.set(native + L"Git_is1", L"UninstallString", REG_SZ, L"\"C:\\Git\\unins000.exe\"");
  key.set(user + L"{44E83376-CE68-45EB-8FC1-393500EB558C}_is1", L"DisplayName", REG_SZ,
          L"Ollama version 0.5.7");
  key.set(user + L"{44E83376-CE68-45EB-8FC1-393500EB558C}_is1", L"UninstallString", REG_EXPAND_SZ,
          L"\"%QUORIX_TEST_PROGRAMS%\\Ollama\\unins000.exe\"");
  key.set(user + L"{44E83376-CE68-45EB-8FC1-393500EB558C}_is1", L"InstallLocation", REG_SZ,
          L"C:\\Users\\Hélène\\AppData\\Local\\Programs\\Ollama\\");
  // Odd entries: a number where text belongs, a key without values.
  key.set_dword(user + L"Numbers", L"DisplayName", 7);
  key.set(user + L"Empty", L"", REG_SZ, L"");
  SetEnvironmentVariableW(L"QUORIX_TEST_PROGRAMS", L"C:\\Users\\Hélène\\Programs");

  WindowsUninstallRegistry registry({
      {UninstallScope::MachineNative, {false, key.path() + "\\Machine\\Uninstall", false}},
      // Read through the 32-bit view: the user's part of the registry is the same in both.
      {UninstallScope::Machine32Bit, {false, key.path() + "\\Missing\\Uninstall", true}},
      {UninstallScope::CurrentUser, {false, key.path() + "\\User\\Uninstall", true}},
  });

  const auto machine = registry.entries(UninstallScope::MachineNative);
  ASSERT_EQ(machine.size(), 1u);
  EXPECT_EQ(machine[0].key, "Git_is1");
  EXPECT_EQ(machine[0].display_name, "Git");
  EXPECT_EQ(machine[0].uninstall_string, "\"C:\\Git\\unins000.exe\"");
  EXPECT_EQ(machine[0].install_location, "");

  EXPECT_TRUE(registry.entries(UninstallScope::Machine32Bit).empty()) << "a missing key";

  const auto users = registry.entries(UninstallScope::CurrentUser);
  ASSERT_EQ(users.size(), 3u);
  std::map<std::string, UninstallEntry> by_key;
  for (const auto& e : users) by_key[e.key] = e;
  const UninstallEntry& ollama = by_key.at("{44E83376-CE68-45EB-8FC1-393500EB558C}_is1");
  EXPECT_EQ(ollama.display_name, "Ollama version 0.5.7");
  EXPECT_EQ(ollama.uninstall_string, "\"C:\\Users\\Hélène\\Programs\\Ollama\\unins000.exe\"");
  EXPECT_EQ(ollama.install_location, "C:\\Users\\Hélène\\AppData\\Local\\Programs\\Ollama\\");
  EXPECT_EQ(by_key.at("Numbers").display_name, "");
  EXPECT_EQ(by_key.at("Empty").display_name, "");

  // End to end with the lookup the reset uses.
  EXPECT_EQ(assistant::find_uninstall_command(registry, "ollama"),
            "\"C:\\Users\\Hélène\\Programs\\Ollama\\unins000.exe\"");
}

TEST(UninstallRegistry, TheSystemsPlacesReadWithoutFailing) {
  // Wine registers its own programs there; whatever is listed, each entry has its key's name.
  WindowsUninstallRegistry registry;
  for (UninstallScope scope : UNINSTALL_SCOPES)
    for (const auto& entry : registry.entries(scope)) EXPECT_FALSE(entry.key.empty());
}

TEST(Authenticode, RefusesWhatIsNotTrusted) {
  TempDir dir;
  write_text(dir / "notes.txt", "pas un programme");
  struct Case {
    const char* what;
    fs::path file;
    SignatureVerdict expected;
    std::string text;
  };
  std::vector<Case> cases = {
      {"a program without signature", path_from_utf8(QUORIX_CHILD_HELPER),
       SignatureVerdict::Unsigned, "le fichier n'est pas signé par son éditeur"},
      {"a text file", dir / "notes.txt", SignatureVerdict::Unsigned,
       "le fichier n'est pas signé par son éditeur"},
      {"a missing file", dir / "absent.exe", SignatureVerdict::Unreadable,
       "le fichier est illisible"},
  };
#ifdef QUORIX_SIGNED_HELPERS
  // A file signed by a root that Windows does not trust is accepted by Wine's trust check (it
  // does not judge the chain): that case is on the manual check list of docs/windows.md.
  cases.push_back({"changed after its signature",
                   path_from_utf8(QUORIX_SIGNED_HELPERS "/tampered.exe"),
                   SignatureVerdict::Tampered, "le fichier a été modifié après sa signature"});
#endif
  for (const auto& c : cases) {
    const SignatureCheck check = check_authenticode(c.file);
    EXPECT_EQ(check.verdict, c.expected) << c.what << " status " << std::hex << check.status;
    EXPECT_EQ(check.text.rfind(c.text, 0), 0u) << c.what << ": " << check.text;
  }
}

TEST(CrashHandler, ACrashOnAnyThreadIsWrittenDownAndShown) {
  struct Case {
    const char* mode;
    std::string kind;
    std::string message_start;
    std::string where;
  };
  const std::vector<Case> cases = {
      {"throw-main", "std::runtime_error", "échec voulu", "thread principal"},
      {"throw-thread", "std::runtime_error", "échec voulu", "thread secondaire"},
      {"access-main", "EXCEPTION_ACCESS_VIOLATION", "code 0xC0000005 à l'adresse ",
       "thread principal"},
      {"access-thread", "EXCEPTION_ACCESS_VIOLATION", "code 0xC0000005 à l'adresse ",
       "thread secondaire"},
  };
  WindowsProcessRunner runner;
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path log = dir / std::string(CRASH_LOG_FILE);
    write_text(log, "entrée précédente\n");
    // Twice: the file grows by one entry per crash, never truncated.
    for (int run = 0; run < 2; ++run) {
      ProcessRequest request;
      request.argv = {QUORIX_CRASH_HELPER, path_to_utf8(dir.path()), c.mode};
      request.stdout_mode = ProcessOutput::Capture;
      request.timeout_s = 120.0;
      const ProcessResult result = runner.run(request);
      EXPECT_EQ(result.exit_code, CRASH_EXIT_STATUS) << c.mode;
      const std::string box = std::string(CRASH_BOX_TITLE) + "\n" +
                              "L'application a rencontré une erreur et va se fermer.\n\n"
                              "Détails enregistrés dans :\n" +
                              path_to_utf8(log) + "\n\n" + c.kind + " : " + c.message_start;
      EXPECT_EQ(result.stdout_text.rfind(box, 0), 0u) << c.mode << ":\n" << result.stdout_text;
    }
    const std::string text = test::read_text(log);
    const std::string bar = "\n" + std::string(60, '=') + "\n";
    ASSERT_EQ(text.rfind("entrée précédente\n" + bar, 0), 0u) << text;
    std::size_t entries = 0;
    for (std::size_t at = text.find(bar); at != std::string::npos; at = text.find(bar, at + 1)) {
      ++entries;
      const std::string entry = text.substr(at + bar.size());
      EXPECT_EQ(entry.find("Type : " + c.kind + "\nMessage : " + c.message_start), 20u)
          << c.mode << ":\n"
          << entry;
      EXPECT_NE(entry.find("Lieu : " + c.where), std::string::npos) << entry;
    }
    EXPECT_EQ(entries, 2u) << c.mode << ":\n" << text;
  }
}

}  // namespace
}  // namespace quorix::windows
