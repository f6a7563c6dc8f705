/*
 * Opens a speech library at run time, looks up the seven C functions it needs into a table of
 * pointers, and drives a recogniser limited to a given phrase list through that table. The
 * constructor goes from library to functions to model to recogniser, each step needing the one
 * before. The two overrides then pass audio blocks in and take result text out. One release
 * routine undoes it all.
 */
#include "tests/speech_model/vosk_grammar.h"

#include <dlfcn.h>

#include <climits>

namespace quorix::test {

struct VoskGrammarRecognizer::Api {
  void (*set_log_level)(int) = nullptr;
  void* (*model_new)(const char*) = nullptr;
  void (*model_free)(void*) = nullptr;
  void* (*recognizer_new_grm)(void*, float, const char*) = nullptr;
  void (*recognizer_free)(void*) = nullptr;
  int (*accept_waveform)(void*, const char*, int) = nullptr;
  const char* (*final_result)(void*) = nullptr;
};

namespace {

// Fn is deduced from the table's field and the cast is unchecked, so each field's declaration has
// to match the library's C signature.
template <class Fn>
void bind(void* library, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(dlsym(library, name));
  if (!out) throw SpeechError(std::string("fonction absente de libvosk : ") + name);
}

}  // namespace

VoskGrammarRecognizer::VoskGrammarRecognizer(const std::filesystem::path& library_file,
                                             const std::filesystem::path& model_dir,
                                             const std::string& phrases_json)
    : api_(new Api) {  // released by release(), also when this constructor fails
  try {
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // the library's symbols out of the lookups of others.
    library_ = dlopen(library_file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) throw SpeechError("libvosk introuvable : " + library_file.string());
    bind(library_, "vosk_set_log_level", api_->set_log_level);
    bind(library_, "vosk_model_new", api_->model_new);
    bind(library_, "vosk_model_free", api_->model_free);
    bind(library_, "vosk_recognizer_new_grm", api_->recognizer_new_grm);
    bind(library_, "vosk_recognizer_free", api_->recognizer_free);
    bind(library_, "vosk_recognizer_accept_waveform", api_->accept_waveform);
    bind(library_, "vosk_recognizer_final_result", api_->final_result);
    api_->set_log_level(-1);
    model_ = api_->model_new(model_dir.c_str());
    if (!model_) throw SpeechError("modèle illisible : " + model_dir.string());
    recognizer_ = api_->recognizer_new_grm(model_, 16000.0F, phrases_json.c_str());
    if (!recognizer_) throw SpeechError("grammaire refusée : " + phrases_json);
  } catch (...) {
    // No destructor runs for an object whose constructor threw, so what was obtained so far is
    // freed here.
    release();
    throw;
  }
}

VoskGrammarRecognizer::~VoskGrammarRecognizer() {
  release();
}

// Goes in reverse order: the free functions live in the library, so dlclose comes after them and
// the table goes last. A non-null model or recogniser implies that its free function was bound,
// since every bind comes before model_new.
void VoskGrammarRecognizer::release() noexcept {
  if (recognizer_) api_->recognizer_free(recognizer_);
  if (model_) api_->model_free(model_);
  if (library_) dlclose(library_);
  recognizer_ = model_ = library_ = nullptr;
  delete api_;
  api_ = nullptr;
}

bool VoskGrammarRecognizer::accept_waveform_impl(std::string_view pcm16le) {
  // The library takes the length as an int, so a larger block would be cut by the cast below.
  if (pcm16le.size() > static_cast<std::size_t>(INT_MAX)) throw SpeechError("bloc trop grand");
  const int ended =
      api_->accept_waveform(recognizer_, pcm16le.data(), static_cast<int>(pcm16le.size()));
  // Negative is a failure and 1 the end of an utterance; another value, such as 0, means that more
  // audio is expected.
  if (ended < 0) throw SpeechError("la reconnaissance a échoué sur un bloc");
  return ended == 1;
}

std::string VoskGrammarRecognizer::final_result_impl() {
  const char* result = api_->final_result(recognizer_);
  return result ? std::string(result) : std::string();
}

}  // namespace quorix::test
