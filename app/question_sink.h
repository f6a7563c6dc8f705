#pragma once
// What the dispatch of recognised and typed text asks of the assistant: its name, which is
// also its wake word, and the entry of a question.
//
// Threads: both methods may be called from any thread (the listen thread, the host's).
#include <string>
#include <string_view>

namespace quorix {

class QuestionSink {
 public:
  virtual ~QuestionSink() = default;
  // The name in force, as the player set it.
  virtual std::string assistant_name() const = 0;
  // Records the question, shows it in the chat and starts its reply; returns at once.
  virtual void ask(std::string_view question) = 0;
};

}  // namespace quorix
