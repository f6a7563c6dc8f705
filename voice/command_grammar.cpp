/*
 * Builds the recogniser's phrase list in two steps. grammar_groups turns the commands, the name
 * and the stop words into groups of phrases without asking what the model knows;
 * build_command_grammar then keeps the phrases whose words are all known. The group order carries
 * through to the phrases and to the warnings.
 */
#include "voice/command_grammar.h"

#include <algorithm>
#include <unordered_set>

#include "platform/speech_recognizer.h"
#include "support/text.h"
#include "voice/matching.h"

namespace quorix::voice {
namespace {

bool is_title(const Json& item) {
  const auto type = item.find("type");
  return type != item.end() && type->is_string() && type->get_ref<const std::string&>() == "title";
}

}  // namespace

std::vector<GrammarGroup> grammar_groups(const Json& commands, std::string_view wake_word,
                                         const std::vector<std::string_view>& stop_words) {
  std::vector<GrammarGroup> groups;
  if (commands.is_array()) {
    for (const Json& item : commands) {
      if (!item.is_object() || is_title(item)) continue;
      GrammarGroup group;
      group.command = true;
      // The texts come from the matching's own trigger list, so what is heard can be compared
      // directly with what selects a command.
      for (const std::u32string& trigger : command_trigger_list(item)) {
        group.phrases.push_back(u32_to_utf8(trigger));
      }
      if (group.phrases.empty()) continue;  // a blank command can never be selected anyway
      group.name = group.phrases.front();
      groups.push_back(std::move(group));
    }
  }
  const std::string wake = lower_trim(wake_word);
  // Stop phrases all begin with the name, so without one there are none to add.
  if (wake.empty()) return groups;
  groups.push_back({wake, {wake}, false, true});
  for (std::string_view stop : stop_words) {
    const std::string phrase = wake + " " + lower_trim(stop);
    groups.push_back({phrase, {phrase}, false, false});
  }
  return groups;
}

CommandGrammar build_command_grammar(const std::vector<GrammarGroup>& groups,
                                     const std::function<bool(std::string_view)>& knows_word) {
  CommandGrammar grammar;
  std::unordered_set<std::string> seen;
  for (const GrammarGroup& group : groups) {
    bool heard = false;
    for (const std::string& phrase : group.phrases) {
      const std::vector<std::u32string> words = split_words(utf8_to_u32(phrase));
      // A blank phrase has no unknown word and would otherwise pass as usable.
      if (words.empty()) continue;
      std::string text;
      bool known = true;
      for (const std::u32string& word : words) {
        const std::string w = u32_to_utf8(word);
        if (!knows_word(w)) {
          known = false;
          break;
        }
        if (!text.empty()) text += ' ';
        text += w;
      }
      if (!known) continue;
      // Set before the duplicate check: a command whose phrase another group already added can
      // still be heard.
      heard = true;
      if (seen.insert(text).second) grammar.phrases.push_back(text);
    }
    if (heard && group.command) grammar.has_commands = true;
    if (!heard && group.named_when_unheard) grammar.unheard.push_back(group.name);
  }
  // Added after the loop so that it comes last; the shared set prevents a second entry if a group
  // already said it.
  if (knows_word(UNKNOWN_WORD) && seen.insert(std::string(UNKNOWN_WORD)).second) {
    grammar.phrases.emplace_back(UNKNOWN_WORD);
  }
  return grammar;
}

}  // namespace quorix::voice
