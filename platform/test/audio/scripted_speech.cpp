/*
 * Plays scripted results against the audio it is fed. The engine, its models and their recognisers
 * share one State under one mutex, so a setting changed by a test also reaches models and
 * recognisers that already exist. load_model_impl makes a model, the model registers each
 * recogniser in the shared list, and the recogniser logs its blocks there and takes its results
 * from the queues. Loads and accepted blocks notify `changed`, on which the wait methods and held
 * loads sleep.
 */
#include "platform/test/audio/scripted_speech.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <fstream>
#include <sstream>
#include <utility>

#include "support/json.h"

namespace quorix {

struct ScriptedSpeechEngine::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  int silence_level = 0;
  bool available = true;
  bool loads_held = false;
  int loads_begun = 0;
  std::optional<std::string> load_error;
  std::optional<std::string> accept_error;
  std::deque<std::string> raw_results;
  std::deque<std::string> texts;
  std::deque<std::string> grammar_texts;
  bool grammar_support = false;
  std::optional<std::set<std::string>> vocabulary;
  std::vector<std::string> blocks;
  std::vector<RecognizerInfo> recognizers;
  std::vector<std::filesystem::path> folders;
  std::vector<std::string> confs;
  std::vector<int> log_levels;

  // Call with the mutex held. Raw results go first, to whichever kind of recogniser asks; then the
  // queue of its own kind gives one text. With "yes" as the one queued text, the first call
  // returns an object whose text is "yes", the next one whose text is empty.
  std::string next_result_locked(bool grammar) {
    if (!raw_results.empty()) {
      std::string result = std::move(raw_results.front());
      raw_results.pop_front();
      return result;
    }
    std::deque<std::string>& queue = grammar ? grammar_texts : texts;
    std::string text;
    if (!queue.empty()) {
      text = std::move(queue.front());
      queue.pop_front();
    }
    return Json{{"text", text}}.dump();
  }
};

namespace {

// Root mean square of the 16-bit little-endian samples, cut to a whole number. Samples 3 and 4
// give sqrt((9 + 16) / 2) = 3.54, so 3, which a silence level of 3 still takes as quiet. An odd
// last byte is ignored, and a block without a whole sample gives 0 instead of dividing by zero.
int block_level(std::string_view data) {
  if (data.size() < 2) return 0;
  double sum = 0.0;
  const std::size_t n = data.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned bytes keep a negative char from filling the high bits; FF FF becomes 65535 and
    // then, as int16_t, -1.
    auto lo = static_cast<unsigned char>(data[2 * i]);
    auto hi = static_cast<unsigned char>(data[2 * i + 1]);
    double s = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    sum += s * s;
  }
  return static_cast<int>(std::sqrt(sum / static_cast<double>(n)));
}

class ScriptedRecognizer final : public SpeechRecognizer {
 public:
  ScriptedRecognizer(std::shared_ptr<ScriptedSpeechEngine::State> state, std::size_t index,
                     bool grammar)
      : state_(std::move(state)), index_(index), grammar_(grammar) {}

 protected:
  // Returns true once per utterance, on the first quiet block after loud ones: levels 0, 5, 7, 0,
  // 0 at silence level 0 give false, false, false, true, false.
  bool accept_waveform_impl(std::string_view pcm16le) override {
    std::lock_guard lock(state_->mutex);
    if (state_->accept_error) {
      std::string error = std::move(*state_->accept_error);
      // Cleared before the throw, so the error strikes once. The refused block is not recorded,
      // and an utterance in progress stays open.
      state_->accept_error.reset();
      throw SpeechError(error);
    }
    state_->blocks.emplace_back(pcm16le);
    state_->recognizers[index_].blocks.emplace_back(pcm16le);
    state_->changed.notify_all();
    const bool loud = block_level(pcm16le) > state_->silence_level;
    if (loud) {
      in_utterance_ = true;
      return false;
    }
    if (!in_utterance_) return false;
    in_utterance_ = false;
    return true;
  }
  // Each call uses up one scripted result, whether or not an utterance has ended.
  std::string final_result_impl() override {
    std::lock_guard lock(state_->mutex);
    return state_->next_result_locked(grammar_);
  }

 private:
  std::shared_ptr<ScriptedSpeechEngine::State> state_;
  // An index, not a pointer, since a later push_back may move the entries; none is ever removed,
  // so it stays valid.
  std::size_t index_ = 0;  // into state_->recognizers
  bool grammar_ = false;
  bool in_utterance_ = false;
};

class ScriptedModel final : public SpeechModel {
 public:
  ScriptedModel(std::shared_ptr<ScriptedSpeechEngine::State> state, std::filesystem::path folder)
      : state_(std::move(state)), folder_(std::move(folder)) {}

 protected:
  std::unique_ptr<SpeechRecognizer> create_recognizer_impl(double) override {
    return make(std::nullopt);
  }
  bool supports_grammar_impl() const override {
    std::lock_guard lock(state_->mutex);
    return state_->grammar_support;
  }
  bool knows_word_impl(std::string_view word) const override {
    std::lock_guard lock(state_->mutex);
    // An empty set differs from no set: with it the models know no word.
    return !state_->vocabulary || state_->vocabulary->count(std::string(word)) > 0;
  }
  std::unique_ptr<SpeechRecognizer> create_grammar_recognizer_impl(
      double, const std::vector<std::string>& phrases) override {
    return make(phrases);
  }

 private:
  std::unique_ptr<SpeechRecognizer> make(std::optional<std::vector<std::string>> grammar) {
    std::lock_guard lock(state_->mutex);
    const bool is_grammar = grammar.has_value();
    state_->recognizers.push_back({folder_, std::move(grammar), {}});
    return std::make_unique<ScriptedRecognizer>(state_, state_->recognizers.size() - 1, is_grammar);
  }

  std::shared_ptr<ScriptedSpeechEngine::State> state_;
  std::filesystem::path folder_;
};

}  // namespace

ScriptedSpeechEngine::ScriptedSpeechEngine(int silence_level) : state_(std::make_shared<State>()) {
  state_->silence_level = silence_level;
}

ScriptedSpeechEngine::~ScriptedSpeechEngine() {
  release_loads();
}

// Adds to what is still queued; earlier texts are not replaced.
void ScriptedSpeechEngine::script_texts(std::vector<std::string> texts) {
  std::lock_guard lock(state_->mutex);
  for (auto& t : texts) state_->texts.push_back(std::move(t));
}

void ScriptedSpeechEngine::script_grammar_texts(std::vector<std::string> texts) {
  std::lock_guard lock(state_->mutex);
  for (auto& t : texts) state_->grammar_texts.push_back(std::move(t));
}

void ScriptedSpeechEngine::set_grammar_support(bool supported) {
  std::lock_guard lock(state_->mutex);
  state_->grammar_support = supported;
}

void ScriptedSpeechEngine::set_vocabulary(std::optional<std::set<std::string>> words) {
  std::lock_guard lock(state_->mutex);
  state_->vocabulary = std::move(words);
}

std::vector<ScriptedSpeechEngine::RecognizerInfo> ScriptedSpeechEngine::recognizers() const {
  std::lock_guard lock(state_->mutex);
  return state_->recognizers;
}

std::vector<std::string> ScriptedSpeechEngine::loaded_model_confs() const {
  std::lock_guard lock(state_->mutex);
  return state_->confs;
}

void ScriptedSpeechEngine::script_raw_results(std::vector<std::string> results) {
  std::lock_guard lock(state_->mutex);
  for (auto& r : results) state_->raw_results.push_back(std::move(r));
}

void ScriptedSpeechEngine::set_available(bool available) {
  std::lock_guard lock(state_->mutex);
  state_->available = available;
}

void ScriptedSpeechEngine::fail_loads(std::optional<std::string> text) {
  std::lock_guard lock(state_->mutex);
  state_->load_error = std::move(text);
}

void ScriptedSpeechEngine::fail_next_accept(const std::string& text) {
  std::lock_guard lock(state_->mutex);
  state_->accept_error = text;
}

void ScriptedSpeechEngine::hold_loads() {
  std::lock_guard lock(state_->mutex);
  state_->loads_held = true;
}

// The flag changes under the lock, so a load about to wait cannot miss it; notifying after the
// unlock spares the woken threads a wait for the mutex.
void ScriptedSpeechEngine::release_loads() {
  {
    std::lock_guard lock(state_->mutex);
    state_->loads_held = false;
  }
  state_->changed.notify_all();
}

bool ScriptedSpeechEngine::wait_for_loads_begun(int count, double timeout_s) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::duration<double>(timeout_s),
                                  [&] { return state_->loads_begun >= count; });
}

std::vector<std::string> ScriptedSpeechEngine::accepted_blocks() const {
  std::lock_guard lock(state_->mutex);
  return state_->blocks;
}

// Counts the blocks of all recognisers together.
bool ScriptedSpeechEngine::wait_for_blocks(std::size_t count, double timeout_s) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::duration<double>(timeout_s),
                                  [&] { return state_->blocks.size() >= count; });
}

std::vector<std::filesystem::path> ScriptedSpeechEngine::loaded_folders() const {
  std::lock_guard lock(state_->mutex);
  return state_->folders;
}

std::vector<int> ScriptedSpeechEngine::log_levels() const {
  std::lock_guard lock(state_->mutex);
  return state_->log_levels;
}

bool ScriptedSpeechEngine::available_impl() const {
  std::lock_guard lock(state_->mutex);
  return state_->available;
}

void ScriptedSpeechEngine::set_log_level_impl(int level) {
  std::lock_guard lock(state_->mutex);
  state_->log_levels.push_back(level);
}

std::shared_ptr<SpeechModel> ScriptedSpeechEngine::load_model_impl(
    const std::filesystem::path& folder) {
  // Read before the lock is taken, so file access does not hold up the other methods. A missing
  // file leaves the text empty.
  std::ostringstream conf;
  if (std::ifstream in(folder / "conf" / "model.conf"); in) conf << in.rdbuf();
  std::unique_lock lock(state_->mutex);
  // Recorded and announced before the hold, so a test can tell that the load has begun; a load
  // that then fails is listed too.
  ++state_->loads_begun;
  state_->folders.push_back(folder);
  state_->confs.push_back(conf.str());
  state_->changed.notify_all();
  // Gives up the mutex while it sleeps, with no time limit. The error is checked afterwards, so
  // fail_loads called during the hold still decides this load.
  state_->changed.wait(lock, [this] { return !state_->loads_held; });
  if (state_->load_error) throw SpeechError(*state_->load_error);
  return std::make_shared<ScriptedModel>(state_, folder);
}

bool ScriptedSpeechEngine::folder_supports_grammar_impl(const std::filesystem::path&) const {
  std::lock_guard lock(state_->mutex);
  return state_->grammar_support;
}

}  // namespace quorix
