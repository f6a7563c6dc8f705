#include "platform/windows/vosk_speech_windows.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/basics/wide_text.h"
#include "support/path_text.h"

namespace quorix {

namespace {

bool is_ascii(std::wstring_view text) {
  return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; });
}

std::string narrow_ascii(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

class ModuleLibrary final : public SharedLibrary {
 public:
  explicit ModuleLibrary(HMODULE handle) : handle_(handle) {}
  ~ModuleLibrary() override { FreeLibrary(handle_); }
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

 protected:
  void* symbol_impl(const std::string& name) const override {
    return reinterpret_cast<void*>(GetProcAddress(handle_, name.c_str()));
  }

 private:
  HMODULE handle_;
};

}  // namespace

std::unique_ptr<SharedLibrary> WindowsVoskSpeechEngine::open_library_impl(
    const std::filesystem::path& file, std::string& failure) const {
  // The library's own folder, then the executable's and the system's: never the working
  // folder or PATH, where another program's DLL of the same name could be planted.
  // These search flags take a full path only.
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(file, ec);
  HMODULE handle =
      LoadLibraryExW((ec ? file : full).wstring().c_str(), nullptr,
                     LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!handle) {
    const DWORD error = GetLastError();
    failure = path_to_utf8(file) + " : " + windows::error_text(error);
    return nullptr;
  }
  return std::make_unique<ModuleLibrary>(handle);
}

std::optional<std::string> WindowsVoskSpeechEngine::model_path_argument_impl(
    const std::filesystem::path& folder) const {
  return vosk_model_path_argument(folder);
}

std::optional<std::string> vosk_model_path_argument(const std::filesystem::path& folder) {
  const std::wstring wide = folder.wstring();
  if (wide.empty() || wide.find(L'\0') != std::wstring::npos) return std::nullopt;
  if (is_ascii(wide)) return narrow_ascii(wide);

  // The short form: every volume that keeps 8.3 names gives an ASCII one.
  DWORD size = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (size > 0) {
    std::wstring short_form(size, L'\0');
    DWORD written = GetShortPathNameW(wide.c_str(), short_form.data(), size);
    if (written > 0 && written < size) {
      short_form.resize(written);
      if (is_ascii(short_form)) return narrow_ascii(short_form);
    }
  }

  // The ANSI code page, only when it spells every character exactly: a "best fit" stand-in
  // would name another folder.
  BOOL defaulted = FALSE;
  const int length = static_cast<int>(wide.size());
  int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0,
                                  nullptr, &defaulted);
  if (bytes <= 0 || defaulted) return std::nullopt;
  std::string ansi(static_cast<std::size_t>(bytes), '\0');
  bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, ansi.data(), bytes,
                              nullptr, &defaulted);
  if (bytes <= 0 || defaulted) return std::nullopt;
  // The round trip must give the same name back.
  int back = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), bytes, nullptr, 0);
  std::wstring again(static_cast<std::size_t>(std::max(back, 0)), L'\0');
  if (back <= 0 ||
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), bytes, again.data(), back) !=
          back ||
      again != wide) {
    return std::nullopt;
  }
  return ansi;
}

std::filesystem::path executable_dir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace quorix
