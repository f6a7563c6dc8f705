#pragma once
// The recognisers of one listening run and the way each block reaches them.
//
// With a model that takes runtime grammars and a list with at least one command the model can
// say, commands are heard through a grammar of the list (CommandGrammar): recognition keeps to
// the player's phrases, and a short end-of-utterance silence cannot cut a phrase at a pause,
// since it only counts once a whole phrase has been heard. The assistant must still hear any
// question: an utterance that the grammar hears as addressed to it is heard again, free-form,
// from its first block, by a second recogniser that then follows the live blocks to its own end
// of utterance; and the utterance that follows the bare name, while the dispatch waits for the
// question, is heard free-form from its start. That recogniser keeps the model's own
// end-of-utterance rules, so a question with pauses comes in one piece; with a tuned reactivity
// it therefore comes from a second load of the model as it is.
//
// Otherwise (a model without grammars, or no command it can say) one free-form recogniser hears
// everything with the chosen reactivity.
//
// Used by the listen thread only.
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/speech_recognizer.h"
#include "voice/command_grammar.h"
#include "voice/reactivity.h"

namespace quorix::voice {

enum class RecognitionMode { Grammar, FreeForm };

// "grammar", "free".
const char* recognition_mode_text(RecognitionMode mode);

// One finished utterance.
struct Utterance {
  std::string text;                       // trimmed; the grammar's unknown words left out
  std::optional<double> mean_confidence;  // of its words, when the recogniser lists them
  bool free_form = true;                  // heard by a free-form recogniser

  bool operator==(const Utterance&) const = default;
};

// A recogniser's final result (JSON text): its `text` member trimmed (empty when the result
// holds none or is not a JSON object), and the mean of the `conf` members of its `result` list.
Utterance parse_utterance(std::string_view result_json);

// The most audio kept for hearing an utterance again: a little over the recogniser's own
// limit on an utterance's length (20 s).
inline constexpr double REPLAY_LIMIT_S = 30.0;

struct SessionSetup {
  std::filesystem::path model_dir;
  std::filesystem::path work_dir;  // where a tuned view of the model is made, and removed
  Reactivity reactivity = Reactivity::Standard;
  std::vector<GrammarGroup> grammar;  // empty: free-form only
  int sample_rate_hz = 16000;
};

class RecognitionSession {
 public:
  struct Hooks {
    // Whether an utterance heard through the grammar (its text) goes to the free-form
    // recogniser. Empty: never.
    std::function<bool(std::string_view text)> hear_free_form;
    // Asked before each utterance: whether it is heard free-form from its start. Empty: never.
    std::function<bool()> next_free_form;
    std::function<void(std::string_view msg, std::string_view kind)> log;
  };

  // Loads the model (through a tuned view for a reactivity other than Standard; when the view
  // cannot be made, the model's own rules, with a warning) and makes the recognisers. Throws
  // SpeechError, or another std::exception, when the model cannot be had.
  RecognitionSession(SpeechEngine& engine, const SessionSetup& setup, Hooks hooks);
  ~RecognitionSession();
  RecognitionSession(const RecognitionSession&) = delete;
  RecognitionSession& operator=(const RecognitionSession&) = delete;

  RecognitionMode mode() const { return mode_; }
  // The reactivity in force (Standard when the view could not be made).
  Reactivity reactivity() const { return reactivity_; }
  // The phrases of the grammar in use (empty in free-form mode).
  const std::vector<std::string>& grammar_phrases() const { return grammar_phrases_; }

  // Feeds one block; gives the utterances that it ended, in order.
  std::vector<Utterance> accept(std::string_view block);

  // A new command list or name: a new grammar recogniser (or free-form one, when no command of
  // the groups can be said any more) hears the utterance in progress again from its start;
  // gives the utterances that this ended. Throws SpeechError.
  std::vector<Utterance> set_grammar(const std::vector<GrammarGroup>& groups);

 private:
  enum class Route { Main, FreeFormTurn };

  void log(std::string_view msg, std::string_view kind) const;
  // Builds the grammar of the groups; false when it has no command.
  bool prepare_grammar(const std::vector<GrammarGroup>& groups);
  void make_main_recognizer();
  void start_free_form_turn();
  void feed_turn(std::string_view block, std::vector<Utterance>& out);
  void feed_main(std::string_view block, std::vector<Utterance>& out);
  void keep_for_replay(std::string_view block);

  Hooks hooks_;
  int rate_hz_ = 16000;
  Reactivity reactivity_ = Reactivity::Standard;
  std::shared_ptr<SpeechModel> model_;           // with the reactivity's rules
  std::shared_ptr<SpeechModel> question_model_;  // the model's own rules; may be model_
  RecognitionMode mode_ = RecognitionMode::FreeForm;
  std::vector<std::string> grammar_phrases_;
  std::vector<std::string> unheard_;              // last named, so each change is told once
  std::unique_ptr<SpeechRecognizer> recognizer_;  // the grammar one, or the only free-form one
  std::unique_ptr<SpeechRecognizer> turn_;        // free-form, during a turn
  Route route_ = Route::Main;
  bool at_utterance_start_ = true;  // the last block fed ended an utterance (or none was fed)
  std::deque<std::string> replay_;  // the blocks of the grammar's utterance in progress
  std::size_t replay_bytes_ = 0;
};

}  // namespace quorix::voice
