/*
 * Feeds audio blocks to a speech recogniser and returns the utterances that end in them. A main
 * recogniser, limited to the command grammar when one can be built, hears each block while the
 * blocks of the current utterance are kept for replay. A hook can send the next utterance, or one
 * just heard, to a temporary free-form recogniser; when that turn ends, control returns to the
 * main one. route_ says which of the two gets a block, and at_utterance_start_ when a switch may
 * be made. A grammar change replaces the main recogniser and replays the kept blocks into it.
 */
#include "voice/recognition_session.h"

#include <exception>
#include <utility>

#include "support/json_file.h"
#include "support/text.h"
#include "voice/model_view.h"
#include "voice/voice_texts.h"

namespace quorix::voice {
namespace {

constexpr std::size_t MAX_NAMED_UNHEARD = 10;

// The words of a text without the grammar's unknown word, separated by single spaces.
std::string without_unknown_words(std::string_view text) {
  std::string out;
  for (const std::u32string& word : split_words(utf8_to_u32(text))) {
    const std::string w = u32_to_utf8(word);
    if (w == UNKNOWN_WORD) continue;
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Averages the words that carry a numeric "conf" and skips the rest; with none left the result is
// nothing, not zero. With skip_unknown, confidences 0.9 and 0.5 plus an unknown word at 0.1 give
// 0.7, so noise around a command does not lower its score.
std::optional<double> mean_confidence(const Json& words, bool skip_unknown) {
  if (!words.is_array()) return std::nullopt;
  double sum = 0.0;
  std::size_t count = 0;
  for (const Json& word : words) {
    if (!word.is_object()) continue;
    const auto conf = word.find("conf");
    if (conf == word.end() || !conf->is_number()) continue;
    if (skip_unknown) {
      const auto w = word.find("word");
      if (w != word.end() && w->is_string() && w->get_ref<const std::string&>() == UNKNOWN_WORD)
        continue;
    }
    sum += conf->get<double>();
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / static_cast<double>(count);
}

Utterance parse(std::string_view result_json, bool grammar) {
  Utterance u;
  u.free_form = !grammar;
  try {
    const Json result = parse_json_text(result_json);
    if (!result.is_object()) return u;
    const auto text = result.find("text");
    if (text != result.end() && text->is_string()) {
      u.text = trim(text->get_ref<const std::string&>());
      if (grammar) u.text = without_unknown_words(u.text);
    }
    const auto words = result.find("result");
    if (words != result.end()) u.mean_confidence = mean_confidence(*words, grammar);
  } catch (const std::exception&) {
    // What was filled in before the failure is kept; with unreadable JSON that is only the
    // free_form flag.
    return u;
  }
  return u;
}

}  // namespace

const char* recognition_mode_text(RecognitionMode mode) {
  return mode == RecognitionMode::Grammar ? "grammar" : "free";
}

Utterance parse_utterance(std::string_view result_json) {
  return parse(result_json, false);
}

// Loads the model first, then the grammar, then the recogniser, as each step reads what the one
// before it set. A view that cannot be made or loaded costs only the reactivity, which falls back
// to Standard; a failure to load the player's own folder leaves the constructor as an exception.
RecognitionSession::RecognitionSession(SpeechEngine& engine, const SessionSetup& setup, Hooks hooks)
    : hooks_(std::move(hooks)), rate_hz_(setup.sample_rate_hz), reactivity_(setup.reactivity) {
  std::unique_ptr<TunedModelView> view;
  if (reactivity_ != Reactivity::Standard) {
    try {
      view = std::make_unique<TunedModelView>(setup.model_dir, setup.work_dir, reactivity_);
    } catch (const std::exception& e) {
      log(reactivity_not_applied_text(e.what()), "error");
      reactivity_ = Reactivity::Standard;
    }
  }
  if (view) {
    try {
      model_ = engine.load_model(view->folder());
    } catch (const std::exception&) {
      // Said about the player's folder, not the view's: loaded as it is, it fails with the
      // folder's own name, or it loads and only the reactivity is lost.
      view.reset();
      model_ = engine.load_model(setup.model_dir);
      log(REACTIVITY_VIEW_REFUSED_TEXT, "error");
      reactivity_ = Reactivity::Standard;
    }
    // The folder is only needed during the load, so it goes now instead of lasting as long as the
    // session.
    view.reset();
  } else {
    model_ = engine.load_model(setup.model_dir);
  }
  question_model_ = model_;
  // Free-form turns use a second, untuned load, so that the shortened silence meant for commands
  // does not cut a longer sentence at a pause. When nothing was tuned or no grammar is possible,
  // both pointers share one model.
  if (reactivity_ != Reactivity::Standard && model_->supports_grammar()) {
    question_model_ = engine.load_model(setup.model_dir);
  }
  mode_ = prepare_grammar(setup.grammar) ? RecognitionMode::Grammar : RecognitionMode::FreeForm;
  make_main_recognizer();
}

RecognitionSession::~RecognitionSession() = default;

void RecognitionSession::log(std::string_view msg, std::string_view kind) const {
  if (hooks_.log) hooks_.log(msg, kind);
}

// Returns whether a grammar recogniser can be made, and leaves grammar_phrases_ filled only in
// that case. set_grammar relies on this when it compares the phrases before and after.
bool RecognitionSession::prepare_grammar(const std::vector<GrammarGroup>& groups) {
  if (groups.empty() || !model_->supports_grammar()) {
    grammar_phrases_.clear();
    return false;
  }
  CommandGrammar grammar = build_command_grammar(
      groups, [this](std::string_view word) { return model_->knows_word(word); });
  // Logged only when the list differs from the last one, so repeated edits do not repeat the
  // message. A list that becomes empty is stored without a word.
  if (grammar.unheard != unheard_) {
    unheard_ = grammar.unheard;
    if (!unheard_.empty()) log(unheard_phrases_text(unheard_, MAX_NAMED_UNHEARD), "error");
  }
  if (!grammar.has_commands) {
    grammar_phrases_.clear();
    return false;
  }
  grammar_phrases_ = std::move(grammar.phrases);
  return true;
}

void RecognitionSession::make_main_recognizer() {
  recognizer_ = mode_ == RecognitionMode::Grammar
                    ? model_->create_grammar_recognizer(rate_hz_, grammar_phrases_)
                    : model_->create_recognizer(rate_hz_);
}

void RecognitionSession::keep_for_replay(std::string_view block) {
  replay_.emplace_back(block);
  replay_bytes_ += block.size();
  // Two bytes a sample: at 16000 Hz, each second of the limit is 32000 bytes. Beyond it the oldest
  // blocks go first, so a very long utterance is replayed without its beginning.
  const auto limit = static_cast<std::size_t>(REPLAY_LIMIT_S * rate_hz_) * 2;
  while (replay_bytes_ > limit && !replay_.empty()) {
    replay_bytes_ -= replay_.front().size();
    replay_.pop_front();
  }
}

void RecognitionSession::start_free_form_turn() {
  turn_ = question_model_->create_recognizer(rate_hz_);
  route_ = Route::FreeFormTurn;
}

// Blocks of a turn are not kept for replay. The result is taken before the recogniser is dropped,
// and the route is back on Main before the next block, which may come from the same replay loop.
void RecognitionSession::feed_turn(std::string_view block, std::vector<Utterance>& out) {
  at_utterance_start_ = false;
  if (!turn_->accept_waveform(block)) return;
  out.push_back(parse(turn_->final_result(), false));
  turn_.reset();
  route_ = Route::Main;
  at_utterance_start_ = true;
}

// The main recogniser: the grammar one, or the only free-form one.
void RecognitionSession::feed_main(std::string_view block, std::vector<Utterance>& out) {
  keep_for_replay(block);
  at_utterance_start_ = false;
  if (!recognizer_->accept_waveform(block)) return;
  Utterance heard = parse(recognizer_->final_result(), mode_ == RecognitionMode::Grammar);
  at_utterance_start_ = true;
  // Moved out before any replay: feed_main below adds to replay_ again, which must hold only the
  // utterance now in progress and must not change under the loop.
  std::deque<std::string> blocks = std::move(replay_);
  replay_.clear();
  replay_bytes_ = 0;
  // Only a non-empty grammar result is offered to the hook. If the hook accepts, that result is
  // dropped and the free-form hearing of the same audio takes its place.
  if (mode_ == RecognitionMode::Grammar && !heard.text.empty() && hooks_.hear_free_form &&
      hooks_.hear_free_form(heard.text)) {
    // Heard again from its first block, then followed live to its own end.
    start_free_form_turn();
    for (const std::string& b : blocks) {
      // The route is checked for each block because the turn may end before the blocks do. Those
      // left over belong to the next utterance and go to the main recogniser, which may itself
      // start another turn.
      if (route_ == Route::FreeFormTurn) {
        feed_turn(b, out);
      } else {
        feed_main(b, out);
      }
    }
    return;
  }
  out.push_back(std::move(heard));
}

std::vector<Utterance> RecognitionSession::accept(std::string_view block) {
  std::vector<Utterance> out;
  // The hook comes last in the test, so it is asked only when a turn could really start: between
  // utterances, in grammar mode, with no turn running. The turn then gets this block as its first.
  if (mode_ == RecognitionMode::Grammar && route_ == Route::Main && at_utterance_start_ &&
      hooks_.next_free_form && hooks_.next_free_form()) {
    start_free_form_turn();
  }
  if (route_ == Route::FreeFormTurn) {
    feed_turn(block, out);
  } else {
    feed_main(block, out);
  }
  return out;
}

// Can return utterances itself, since the replayed audio may complete one under the new grammar; a
// caller must handle them like those of accept.
std::vector<Utterance> RecognitionSession::set_grammar(const std::vector<GrammarGroup>& groups) {
  std::vector<Utterance> out;
  const std::vector<std::string> before = grammar_phrases_;
  const RecognitionMode before_mode = mode_;
  mode_ = prepare_grammar(groups) ? RecognitionMode::Grammar : RecognitionMode::FreeForm;
  // With the same mode and phrases the recogniser is left alone, so an edit that does not touch
  // the grammar does not disturb the utterance in progress.
  if (mode_ == before_mode && grammar_phrases_ == before) return out;
  make_main_recognizer();
  // A free-form turn in progress goes on by itself (nothing is kept for replay then); otherwise
  // the new recogniser hears the utterance in progress again from its start.
  if (route_ == Route::FreeFormTurn) return out;
  // feed_main stores each block again as it hears it, so replay_ must start empty or the audio
  // would be kept twice. Afterwards it holds the part still in progress, ready for another grammar
  // change.
  std::deque<std::string> blocks = std::move(replay_);
  replay_.clear();
  replay_bytes_ = 0;
  at_utterance_start_ = true;
  for (const std::string& b : blocks) {
    if (route_ == Route::FreeFormTurn) {
      feed_turn(b, out);
    } else {
      feed_main(b, out);
    }
  }
  return out;
}

}  // namespace quorix::voice
