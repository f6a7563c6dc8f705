/*
 * Finds the speech library in a list of folders, binds its C functions at run time and wraps its
 * models and recognisers in C++ objects. library() searches once and keeps the outcome; the
 * engine's queries and model loading go through it. load_model_impl() makes a VoskModel, which in
 * turn makes VoskRecognizer objects. Models and recognisers share ownership of the Library, so it
 * outlives the engine if they do. Grammars are optional: they need two extra functions and a model
 * with a runtime graph.
 */
#include "platform/vosk_engine.h"

#include <climits>
#include <utility>

#include "platform/platform_texts.h"
#include "support/json.h"
#include "support/path_text.h"

namespace quorix {

// The few C functions of libvosk that the program uses, declared here as the library exports
// them; the handles are opaque. Named (not anonymous): VoskEngine::Library holds them.
namespace vosk_c_api {
// Left undefined: the program only hands these pointers back to the library, and two distinct
// types stop one kind being passed for the other.
struct VoskModelHandle;
struct VoskRecognizerHandle;
using SetLogLevelFn = void (*)(int);
using ModelNewFn = VoskModelHandle* (*)(const char*);
using ModelFreeFn = void (*)(VoskModelHandle*);
using RecognizerNewFn = VoskRecognizerHandle* (*)(VoskModelHandle*, float);
using RecognizerFreeFn = void (*)(VoskRecognizerHandle*);
using AcceptWaveformFn = int (*)(VoskRecognizerHandle*, const char*, int);
using FinalResultFn = const char* (*)(VoskRecognizerHandle*);
using RecognizerNewGrmFn = VoskRecognizerHandle* (*)(VoskModelHandle*, float, const char*);
using ModelFindWordFn = int (*)(VoskModelHandle*, const char*);
using SetWordsFn = void (*)(VoskRecognizerHandle*, int);
}  // namespace vosk_c_api

namespace {

// The files of a model's graph that a runtime grammar is composed with; a model made for one
// fixed language model (a single HCLG graph) has neither.
bool has_runtime_graph(const std::filesystem::path& folder) {
  // With an error_code, a missing or unreadable folder counts as "no" instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(folder / "graph" / "HCLr.fst", ec) &&
         std::filesystem::is_regular_file(folder / "graph" / "Gr.fst", ec);
}

}  // namespace

// The opened library with its functions. Once bind_library() has returned one, the first seven
// pointers are set and are called unchecked; the last three may be null and need a test.
struct VoskEngine::Library {
  std::unique_ptr<SharedLibrary> loaded;
  std::filesystem::path file;
  vosk_c_api::SetLogLevelFn set_log_level = nullptr;
  vosk_c_api::ModelNewFn model_new = nullptr;
  vosk_c_api::ModelFreeFn model_free = nullptr;
  vosk_c_api::RecognizerNewFn recognizer_new = nullptr;
  vosk_c_api::RecognizerFreeFn recognizer_free = nullptr;
  vosk_c_api::AcceptWaveformFn accept_waveform = nullptr;
  vosk_c_api::FinalResultFn final_result = nullptr;
  // Optional: without them, no grammar, or no word confidences.
  vosk_c_api::RecognizerNewGrmFn recognizer_new_grm = nullptr;
  vosk_c_api::ModelFindWordFn model_find_word = nullptr;
  vosk_c_api::SetWordsFn set_words = nullptr;

  bool grammars() const { return recognizer_new_grm && model_find_word; }
};

namespace {

// Leaves `missing` alone on success, so after a chain of && it names the first function not found.
template <class Fn>
bool bind(const SharedLibrary& library, const char* name, Fn& out, std::string& missing) {
  // The exported C functions' addresses, typed as the library declares them.
  out = reinterpret_cast<Fn>(library.symbol(name));
  if (!out) missing = name;
  return out != nullptr;
}

// Binds the functions of an opened file; the failure's text otherwise.
std::shared_ptr<VoskEngine::Library> bind_library(std::unique_ptr<SharedLibrary> loaded,
                                                  const std::filesystem::path& file,
                                                  std::string& failure) {
  auto library = std::make_shared<VoskEngine::Library>();
  library->loaded = std::move(loaded);
  library->file = file;
  const SharedLibrary& so = *library->loaded;
  std::string missing;
  if (bind(so, "vosk_set_log_level", library->set_log_level, missing) &&
      bind(so, "vosk_model_new", library->model_new, missing) &&
      bind(so, "vosk_model_free", library->model_free, missing) &&
      bind(so, "vosk_recognizer_new", library->recognizer_new, missing) &&
      bind(so, "vosk_recognizer_free", library->recognizer_free, missing) &&
      bind(so, "vosk_recognizer_accept_waveform", library->accept_waveform, missing) &&
      bind(so, "vosk_recognizer_final_result", library->final_result, missing)) {
    // A throwaway name: the lack of an optional function must not turn into a failure.
    std::string optional;
    bind(so, "vosk_recognizer_new_grm", library->recognizer_new_grm, optional);
    bind(so, "vosk_model_find_word", library->model_find_word, optional);
    bind(so, "vosk_recognizer_set_words", library->set_words, optional);
    return library;
  }
  failure = path_to_utf8(file) + " : fonction " + missing + " absente";
  return nullptr;
}

// Owns one non-null recogniser handle. The destructor's body frees it while library_ is still
// held, because members are released only after the body; the free function is therefore still
// there to call.
class VoskRecognizer final : public SpeechRecognizer {
 public:
  // Asks for the words with their confidences in every result, where the library can.
  VoskRecognizer(std::shared_ptr<VoskEngine::Library> library,
                 vosk_c_api::VoskRecognizerHandle* handle)
      : library_(std::move(library)), handle_(handle) {
    if (library_->set_words) library_->set_words(handle_, 1);
  }
  ~VoskRecognizer() override { library_->recognizer_free(handle_); }
  VoskRecognizer(const VoskRecognizer&) = delete;
  VoskRecognizer& operator=(const VoskRecognizer&) = delete;

 protected:
  bool accept_waveform_impl(std::string_view pcm16le) override {
    // The C function takes the length as an int, so a larger size would not survive the cast
    // below.
    if (pcm16le.size() > static_cast<std::size_t>(INT_MAX)) {
      throw SpeechError("Bloc audio trop grand pour la reconnaissance vocale");
    }
    int ended =
        library_->accept_waveform(handle_, pcm16le.data(), static_cast<int>(pcm16le.size()));
    if (ended < 0) throw SpeechError(RECOGNITION_BLOCK_FAILED_TEXT);
    // 1 means that an utterance has ended, 0 that more audio is expected; negative values have
    // already thrown.
    return ended == 1;
  }
  std::string final_result_impl() override {
    const char* result = library_->final_result(handle_);
    // Copied at once, because the text belongs to the recogniser and its next call may replace it.
    // A null result becomes an empty string.
    return result ? std::string(result) : std::string();
  }

 private:
  std::shared_ptr<VoskEngine::Library> library_;
  vosk_c_api::VoskRecognizerHandle* handle_ = nullptr;
};

// Owns one model handle. Whether grammars work is settled at construction, from the model's files
// and the library's functions together.
class VoskModel final : public SpeechModel {
 public:
  VoskModel(std::shared_ptr<VoskEngine::Library> library, vosk_c_api::VoskModelHandle* handle,
            bool runtime_graph)
      : library_(std::move(library)),
        handle_(handle),
        grammars_(runtime_graph && library_->grammars()) {}
  // The library counts the model's users: a recogniser keeps what it needs after this.
  ~VoskModel() override { library_->model_free(handle_); }
  VoskModel(const VoskModel&) = delete;
  VoskModel& operator=(const VoskModel&) = delete;

 protected:
  std::unique_ptr<SpeechRecognizer> create_recognizer_impl(double sample_rate_hz) override {
    vosk_c_api::VoskRecognizerHandle* recognizer =
        library_->recognizer_new(handle_, static_cast<float>(sample_rate_hz));
    // Tested before wrapping, so that a VoskRecognizer never gets a null handle to use or free.
    if (!recognizer) throw SpeechError(RECOGNIZER_CREATION_FAILED_TEXT);
    return std::make_unique<VoskRecognizer>(library_, recognizer);
  }
  bool supports_grammar_impl() const override { return grammars_; }
  bool knows_word_impl(std::string_view word) const override {
    // Tests its own function rather than grammars_, so words can be looked up even in a model
    // without a runtime graph.
    if (!library_->model_find_word) return false;
    // A string_view need not end in a zero byte, which the C function relies on.
    const std::string text(word);
    // Index 0 is a word too; only a negative result means unknown.
    return library_->model_find_word(handle_, text.c_str()) >= 0;
  }
  // Needs supports_grammar_impl() to be true, since recognizer_new_grm is called without a test.
  std::unique_ptr<SpeechRecognizer> create_grammar_recognizer_impl(
      double sample_rate_hz, const std::vector<std::string>& phrases) override {
    std::string grammar;
    try {
      // The library takes the grammar as a JSON array: the phrases oui and non become
      // ["oui","non"].
      grammar = Json(phrases).dump();
    } catch (const std::exception&) {
      throw SpeechError("Grammaire illisible (texte non UTF-8)");
    }
    vosk_c_api::VoskRecognizerHandle* recognizer =
        library_->recognizer_new_grm(handle_, static_cast<float>(sample_rate_hz), grammar.c_str());
    if (!recognizer) throw SpeechError(RECOGNIZER_CREATION_FAILED_TEXT);
    return std::make_unique<VoskRecognizer>(library_, recognizer);
  }

 private:
  std::shared_ptr<VoskEngine::Library> library_;
  vosk_c_api::VoskModelHandle* handle_ = nullptr;
  bool grammars_ = false;
};

}  // namespace

VoskEngine::VoskEngine(std::vector<std::filesystem::path> search_dirs,
                       std::string library_file_name)
    : search_dirs_(std::move(search_dirs)), library_file_name_(std::move(library_file_name)) {}

// Drops only the engine's share of the Library; models and recognisers still in use keep theirs.
VoskEngine::~VoskEngine() = default;

std::shared_ptr<VoskEngine::Library> VoskEngine::library() const {
  std::lock_guard lock(mutex_);
  if (!tried_) {
    // Set before the search, so a failed one is not repeated: a library installed later is not
    // noticed by this engine. The lock is held throughout, so concurrent first callers wait for
    // the outcome, and open_library_impl() must not call back into library().
    tried_ = true;
    std::vector<std::string> failures;
    for (const auto& dir : search_dirs_) {
      const std::filesystem::path file = dir / library_file_name_;
      std::error_code ec;
      // A folder without the file is passed over and leaves no failure text.
      if (!std::filesystem::is_regular_file(file, ec)) continue;
      std::string failure;
      if (std::unique_ptr<SharedLibrary> loaded = open_library_impl(file, failure)) {
        library_ = bind_library(std::move(loaded), file, failure);
      }
      // The first folder whose file opens and has the required functions wins; a file that fails
      // lets the search go on.
      if (library_) break;
      failures.push_back(failure);
    }
    if (!library_) {
      // The last failure is kept: if the first folder's file cannot be opened and the second's
      // lacks a function, the text names the missing function. "introuvable" means that no folder
      // held the file.
      failure_ = failures.empty() ? library_file_name_ + " introuvable" : failures.back();
    }
  }
  return library_;
}

std::optional<std::filesystem::path> VoskEngine::library_file() const {
  auto lib = library();
  if (!lib) return std::nullopt;
  return lib->file;
}

std::string VoskEngine::load_failure() const {
  // Makes sure the search has run. It comes before the lock because library() takes the same
  // mutex.
  library();
  std::lock_guard lock(mutex_);
  return failure_;
}

bool VoskEngine::available_impl() const {
  return library() != nullptr;
}

void VoskEngine::set_log_level_impl(int level) {
  // May itself trigger the search; without a library the level is dropped silently.
  if (auto lib = library()) lib->set_log_level(level);
}

std::shared_ptr<SpeechModel> VoskEngine::load_model_impl(const std::filesystem::path& folder) {
  auto lib = library();
  if (!lib) throw SpeechError(missing_component_text(missing_component()));
  const std::string shown = path_to_utf8(folder);
  // The C function needs a narrow string, so a folder that cannot be given as one is refused
  // before the library sees it.
  std::optional<std::string> argument = model_path_argument_impl(folder);
  if (!argument) {
    throw SpeechError(model_folder_name_unusable_text(shown));
  }
  vosk_c_api::VoskModelHandle* model = lib->model_new(argument->c_str());
  if (!model) throw SpeechError(model_not_created_from_text(shown));
  // The graph files are looked up through the real folder, not through the argument made for the C
  // function.
  return std::make_shared<VoskModel>(lib, model, has_runtime_graph(folder));
}

bool VoskEngine::folder_supports_grammar_impl(const std::filesystem::path& folder) const {
  auto lib = library();
  // Applies the same conditions as a loaded VoskModel, but without the cost of loading the model.
  return lib && lib->grammars() && has_runtime_graph(folder);
}

}  // namespace quorix
