#pragma once
// Speech recognition for tests. Its recognisers stand in for a real one in the simplest way
// that still depends on the audio: a block louder than the silence level opens an utterance,
// and the next block at or under it ends the utterance, whose result is the next scripted
// text (grammar recognisers and free-form ones have a script each). Every accepted block is
// kept, so that a test sees exactly what each recogniser heard.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/speech_recognizer.h"

namespace quorix {

class ScriptedSpeechEngine final : public SpeechEngine {
 public:
  explicit ScriptedSpeechEngine(int silence_level = 0);
  ~ScriptedSpeechEngine() override;

  // The texts of the next utterances of free-form recognisers, in order (after them,
  // utterances are empty).
  void script_texts(std::vector<std::string> texts);
  // The same for grammar recognisers.
  void script_grammar_texts(std::vector<std::string> texts);
  // Whether the models (and folders) take runtime grammars; false at first.
  void set_grammar_support(bool supported);
  // The words the models know; nothing (at first): every word.
  void set_vocabulary(std::optional<std::set<std::string>> words);
  // The next results exactly as given (JSON text or not), before the scripted texts.
  void script_raw_results(std::vector<std::string> results);
  void set_available(bool available);
  // Every later load throws SpeechError(text); nothing: loads succeed again.
  void fail_loads(std::optional<std::string> text);
  // The next accept_waveform throws SpeechError(text).
  void fail_next_accept(const std::string& text);
  // While held, loads wait until release_loads(); a test uses it to act during a load.
  void hold_loads();
  void release_loads();
  // Waits (at most `timeout_s`) until `count` loads have begun.
  bool wait_for_loads_begun(int count, double timeout_s);

  // One recogniser made by a model of this engine, in the order of creation.
  struct RecognizerInfo {
    std::filesystem::path folder;                     // of its model
    std::optional<std::vector<std::string>> grammar;  // nothing: free-form
    std::vector<std::string> blocks;                  // what it was fed
  };
  std::vector<RecognizerInfo> recognizers() const;
  // The text of conf/model.conf in each folder, read when the folder was loaded ("" without).
  std::vector<std::string> loaded_model_confs() const;

  std::vector<std::string> accepted_blocks() const;
  bool wait_for_blocks(std::size_t count, double timeout_s) const;
  std::vector<std::filesystem::path> loaded_folders() const;
  std::vector<int> log_levels() const;

  struct State;

 protected:
  bool available_impl() const override;
  std::string missing_component_impl() const override { return "vosk"; }
  void set_log_level_impl(int level) override;
  std::shared_ptr<SpeechModel> load_model_impl(const std::filesystem::path& folder) override;
  bool folder_supports_grammar_impl(const std::filesystem::path& folder) const override;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorix
