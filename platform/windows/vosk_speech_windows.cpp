#include "platform/windows/vosk_speech_windows.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/windows/basics/wide_text.h"
#include "support/path_text.h"

namespace quorix {

// The few C functions of libvosk that the program uses, as the library exports them; the
// handles are opaque. Outside the anonymous namespace: the library's table of them is a member
// of the engine, a type with linkage.
struct VoskModelHandle;
struct VoskRecognizerHandle;
using SetLogLevelFn = void (*)(int);
using ModelNewFn = VoskModelHandle* (*)(const char*);
using ModelFreeFn = void (*)(VoskModelHandle*);
using RecognizerNewFn = VoskRecognizerHandle* (*)(VoskModelHandle*, float);
using RecognizerFreeFn = void (*)(VoskRecognizerHandle*);
using AcceptWaveformFn = int (*)(VoskRecognizerHandle*, const char*, int);
using FinalResultFn = const char* (*)(VoskRecognizerHandle*);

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

}  // namespace

struct WindowsVoskSpeechEngine::Library {
  HMODULE handle = nullptr;
  std::filesystem::path file;
  SetLogLevelFn set_log_level = nullptr;
  ModelNewFn model_new = nullptr;
  ModelFreeFn model_free = nullptr;
  RecognizerNewFn recognizer_new = nullptr;
  RecognizerFreeFn recognizer_free = nullptr;
  AcceptWaveformFn accept_waveform = nullptr;
  FinalResultFn final_result = nullptr;

  ~Library() {
    if (handle) FreeLibrary(handle);
  }
};

namespace {

template <class Fn>
bool bind(HMODULE handle, const char* name, Fn& out, std::string& missing) {
  // The exported C functions' addresses, typed as the library declares them.
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
  if (!out) missing = name;
  return out != nullptr;
}

std::shared_ptr<WindowsVoskSpeechEngine::Library> open_library(const std::filesystem::path& file,
                                                               std::string& failure) {
  auto library = std::make_shared<WindowsVoskSpeechEngine::Library>();
  // The library's own folder, then the executable's and the system's: never the working
  // folder or PATH, where another program's DLL of the same name could be planted.
  // These search flags take a full path only.
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(file, ec);
  library->handle =
      LoadLibraryExW((ec ? file : full).wstring().c_str(), nullptr,
                     LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!library->handle) {
    const DWORD error = GetLastError();
    failure = path_to_utf8(file) + " : " + windows::error_text(error);
    return nullptr;
  }
  library->file = file;
  std::string missing;
  if (bind(library->handle, "vosk_set_log_level", library->set_log_level, missing) &&
      bind(library->handle, "vosk_model_new", library->model_new, missing) &&
      bind(library->handle, "vosk_model_free", library->model_free, missing) &&
      bind(library->handle, "vosk_recognizer_new", library->recognizer_new, missing) &&
      bind(library->handle, "vosk_recognizer_free", library->recognizer_free, missing) &&
      bind(library->handle, "vosk_recognizer_accept_waveform", library->accept_waveform, missing) &&
      bind(library->handle, "vosk_recognizer_final_result", library->final_result, missing)) {
    return library;
  }
  failure = path_to_utf8(file) + " : fonction " + missing + " absente";
  return nullptr;
}

class VoskRecognizer final : public SpeechRecognizer {
 public:
  VoskRecognizer(std::shared_ptr<WindowsVoskSpeechEngine::Library> library,
                 VoskRecognizerHandle* handle)
      : library_(std::move(library)), handle_(handle) {}
  ~VoskRecognizer() override { library_->recognizer_free(handle_); }
  VoskRecognizer(const VoskRecognizer&) = delete;
  VoskRecognizer& operator=(const VoskRecognizer&) = delete;

 protected:
  bool accept_waveform_impl(std::string_view pcm16le) override {
    if (pcm16le.size() > static_cast<std::size_t>(INT_MAX)) {
      throw SpeechError("Bloc audio trop grand pour la reconnaissance vocale");
    }
    int ended =
        library_->accept_waveform(handle_, pcm16le.data(), static_cast<int>(pcm16le.size()));
    if (ended < 0) throw SpeechError("La reconnaissance vocale a échoué sur un bloc audio");
    return ended == 1;
  }
  std::string final_result_impl() override {
    const char* result = library_->final_result(handle_);
    return result ? std::string(result) : std::string();
  }

 private:
  std::shared_ptr<WindowsVoskSpeechEngine::Library> library_;
  VoskRecognizerHandle* handle_ = nullptr;
};

class VoskModel final : public SpeechModel {
 public:
  VoskModel(std::shared_ptr<WindowsVoskSpeechEngine::Library> library, VoskModelHandle* handle)
      : library_(std::move(library)), handle_(handle) {}
  // The library counts the model's users: a recogniser keeps what it needs after this.
  ~VoskModel() override { library_->model_free(handle_); }
  VoskModel(const VoskModel&) = delete;
  VoskModel& operator=(const VoskModel&) = delete;

 protected:
  std::unique_ptr<SpeechRecognizer> create_recognizer_impl(double sample_rate_hz) override {
    VoskRecognizerHandle* recognizer =
        library_->recognizer_new(handle_, static_cast<float>(sample_rate_hz));
    if (!recognizer) throw SpeechError("Échec de la création du module de reconnaissance");
    return std::make_unique<VoskRecognizer>(library_, recognizer);
  }

 private:
  std::shared_ptr<WindowsVoskSpeechEngine::Library> library_;
  VoskModelHandle* handle_ = nullptr;
};

}  // namespace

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

WindowsVoskSpeechEngine::WindowsVoskSpeechEngine(std::vector<std::filesystem::path> search_dirs)
    : search_dirs_(std::move(search_dirs)) {}

WindowsVoskSpeechEngine::~WindowsVoskSpeechEngine() = default;

std::shared_ptr<WindowsVoskSpeechEngine::Library> WindowsVoskSpeechEngine::library() const {
  std::lock_guard lock(mutex_);
  if (!tried_) {
    tried_ = true;
    std::vector<std::string> failures;
    for (const auto& dir : search_dirs_) {
      const std::filesystem::path file = dir / VOSK_DLL_FILE;
      std::error_code ec;
      if (!std::filesystem::is_regular_file(file, ec)) continue;
      std::string failure;
      library_ = open_library(file, failure);
      if (library_) break;
      failures.push_back(failure);
    }
    if (!library_) {
      failure_ = failures.empty() ? std::string(VOSK_DLL_FILE) + " introuvable" : failures.back();
    }
  }
  return library_;
}

std::optional<std::filesystem::path> WindowsVoskSpeechEngine::library_file() const {
  auto lib = library();
  if (!lib) return std::nullopt;
  return lib->file;
}

std::string WindowsVoskSpeechEngine::load_failure() const {
  library();
  std::lock_guard lock(mutex_);
  return failure_;
}

bool WindowsVoskSpeechEngine::available_impl() const {
  return library() != nullptr;
}

void WindowsVoskSpeechEngine::set_log_level_impl(int level) {
  if (auto lib = library()) lib->set_log_level(level);
}

std::shared_ptr<SpeechModel> WindowsVoskSpeechEngine::load_model_impl(
    const std::filesystem::path& folder) {
  auto lib = library();
  if (!lib) throw SpeechError(missing_component_text(missing_component()));
  const std::string shown = path_to_utf8(folder);
  std::optional<std::string> argument = vosk_model_path_argument(folder);
  if (!argument) {
    throw SpeechError("Le dossier du modèle « " + shown +
                      " » a un nom que la reconnaissance vocale ne sait pas ouvrir : "
                      "placez le modèle dans un dossier au nom sans caractères spéciaux");
  }
  VoskModelHandle* model = lib->model_new(argument->c_str());
  if (!model) throw SpeechError("Échec de la création du modèle depuis « " + shown + " »");
  return std::make_shared<VoskModel>(lib, model);
}

}  // namespace quorix
