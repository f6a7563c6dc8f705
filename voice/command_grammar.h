#pragma once
// The grammar that limits recognition to what the player can say to the program: the triggers
// of the profile's commands (the texts that the matching compares with), the assistant's name
// alone and with each stop word, and the unknown word for all other speech.
//
// A phrase can only be part of the grammar when the model knows each of its words; a group
// (a command, the name) none of whose phrases it knows can never be heard, and is named so
// that the player learns why.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace quorix::voice {

struct GrammarGroup {
  std::string name;                  // what a warning calls it: the phrase, or the name
  std::vector<std::string> phrases;  // the texts that say it, in order
  bool command = false;              // a command of the list (not the name or a stop phrase)
  bool named_when_unheard = true;    // warn when none of its phrases can be heard

  bool operator==(const GrammarGroup&) const = default;
};

// The groups of a command list and a wake word: one per command item (its triggers), then the
// wake word (lower case, trimmed; none when empty) and one group per stop word after it.
std::vector<GrammarGroup> grammar_groups(const Json& commands, std::string_view wake_word,
                                         const std::vector<std::string_view>& stop_words);

struct CommandGrammar {
  // Each usable phrase once, words separated by single spaces, in the groups' order; the
  // unknown word last when the model knows it.
  std::vector<std::string> phrases;
  // The names of the groups that no phrase of theirs can say, in order.
  std::vector<std::string> unheard;
  // Whether at least one command can be heard: without one, a grammar is of no use.
  bool has_commands = false;
};

// The grammar of the groups for a model that knows the words for which `knows_word` answers
// true. A phrase is usable when it has at least one word and the model knows every one.
CommandGrammar build_command_grammar(const std::vector<GrammarGroup>& groups,
                                     const std::function<bool(std::string_view)>& knows_word);

}  // namespace quorix::voice
