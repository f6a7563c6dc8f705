/*
 * Checks the path of a chat exchange: the history and the system prompt become the message list,
 * the list's length sets the context size, and the server's JSON answer becomes a reply that may
 * be shortened, spoken and stored. The text functions are checked through tables of input and
 * expected output. The history is checked for where it is cut: storing a normal reply trims it to
 * the latest messages, while storing a question or an uncut reply does not. A last test appends,
 * reads and clears from several threads at once.
 */
#include "assistant/conversation.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quorix::assistant {
namespace {

// Joins n copies of "mot" with the separator between them, none at either end, so words(3) is "mot
// mot mot" and words(0) is empty. Tests of the 60-word limit can thus state their word count
// directly.
std::string words(int n, std::string_view separator = " ") {
  std::string text;
  for (int i = 0; i < n; ++i) {
    if (i) text += separator;
    text += "mot";
  }
  return text;
}

// Sentence ends after two or three words are passed over when a later end exists, as with "Salut
// pilote!" and "Va en 2.5!", whereas an end after four words is enough, as with "Le vaisseau est
// tout-terrain."
TEST(ShortReply, Table) {
  const std::string seventy = words(70);
  // The ellipsis is glued to the sixtieth word with no blank before it. A text of exactly 60 words
  // gets none.
  const std::string sixty_cut = words(60) + "…";
  const std::pair<std::string, std::string> cases[] = {
      // Greeting of two words, a nine-word sentence, a question: cut after the sentence.
      {"Salut pilote! Le train d'atterrissage se déploie avec la touche N. Autre chose ?",
       "Salut pilote! Le train d'atterrissage se déploie avec la touche N."},
      // The only end follows the first word: cut right after it.
      {"Oui. Je peux t'aider avec ça sans problème", "Oui."},
      // Two one-word sentences stay whole.
      {"Oui. Non.", "Oui. Non."},
      // A version number is no sentence end.
      {"Installe la version 3.2 maintenant", "Installe la version 3.2 maintenant"},
      {"Va en 2.5! Puis attends ici un moment. Et après.",
       "Va en 2.5! Puis attends ici un moment."},
      // End marks must be followed by a blank or the end.
      {"Regarde www.exemple.fr pour tout savoir. Merci bien.",
       "Regarde www.exemple.fr pour tout savoir."},
      {"Première phrase assez longue ici.\nDeuxième phrase.", "Première phrase assez longue ici."},
      {"  Texte de quatre mots.  ", "Texte de quatre mots."},
      // No end: 60 words at most, ellipsis appended, trailing punctuation dropped.
      {seventy, sixty_cut},
      {words(59) + " fin, suite encore", words(59) + " fin…"},
      {words(60), words(60)},
      {"  " + words(5) + "  ", words(5)},
      {words(61, "\u00A0\t"), words(60) + "…"},  // any blank separates words
      // Lists are only trimmed.
      {"  Étapes - allume les moteurs. Décolle ensuite tranquillement.  ",
       "Étapes - allume les moteurs. Décolle ensuite tranquillement."},
      {"Étapes : 1. allume tout. 2) décolle proprement.",
       "Étapes : 1. allume tout. 2) décolle proprement."},
      {"1. Un. Deux trois quatre cinq.", "1. Un. Deux trois quatre cinq."},
      // A hyphen inside a word is no list marker.
      {"Le vaisseau est tout-terrain. Vraiment solide.", "Le vaisseau est tout-terrain."},
  };
  // The reply is streamed into the failure message because the table rows carry no name of their
  // own.
  for (const auto& [reply, expected] : cases)
    EXPECT_EQ(enforce_short_reply(reply, "short"), expected) << reply;
}

// Only the exact mode "short" shortens: "SHORT" in capitals counts as another mode. Outside it
// even the surrounding blanks survive.
TEST(ShortReply, LeftAloneOutsideShortModeAndForErrors) {
  const std::string long_reply = "  Salut! Ceci est une longue réponse. Avec plusieurs phrases.  ";
  EXPECT_EQ(enforce_short_reply(long_reply, "normal"), long_reply);
  EXPECT_EQ(enforce_short_reply(long_reply, "long"), long_reply);
  EXPECT_EQ(enforce_short_reply(long_reply, "SHORT"), long_reply);
  // Replies that short mode must return untouched: blank ones, errors, and those opening with a
  // parenthesis, like the placeholder for an empty reply. The last one shows that leading blanks
  // do not hide the parenthesis and are not trimmed either.
  const std::string unchanged[] = {
      "  ",
      "",
      "[Erreur] Impossible de contacter Ollama (x). Vérifie. Encore une phrase ici.",
      std::string(AI_REPLY_EMPTY),
      "  (note) Une phrase. Et une autre phrase ici.",
  };
  for (const std::string& reply : unchanged) EXPECT_EQ(enforce_short_reply(reply, "short"), reply);
}

Json message_of(std::string_view role, std::string content) {
  return Json{{"role", std::string(role)}, {"content", std::move(content)}};
}

// The expected sizes follow one rule: half the characters plus 512, taken to the next multiple of
// 1024 strictly above, then held between 2048 and 16384. For 4000 characters that is 2000 + 512 =
// 2512, hence 3072; for 3072 it is exactly 2048, which still moves up to 3072.
TEST(NumCtx, Table) {
  // Builds a list of one user message whose content repeats the unit n times. With "é", two bytes
  // in UTF-8, the byte count is twice n, which tells counting characters from counting bytes.
  auto of_chars = [](std::size_t n, std::string_view unit = "a") {
    std::string content;
    for (std::size_t i = 0; i < n; ++i) content += unit;
    return Json::array({message_of("user", content)});
  };
  EXPECT_EQ(compute_num_ctx(Json::array()), 2048);
  EXPECT_EQ(compute_num_ctx(of_chars(0)), 2048);
  EXPECT_EQ(compute_num_ctx(of_chars(3072)), 3072);
  EXPECT_EQ(compute_num_ctx(of_chars(3071)), 2048);  // 1535 + 512 tokens stay under 2048
  EXPECT_EQ(compute_num_ctx(of_chars(5120)), 4096);  // 3072 tokens: the next multiple above
  EXPECT_EQ(compute_num_ctx(of_chars(4000)), 3072);
  // 20000 + 512 is far over the ceiling, so the upper bound applies.
  EXPECT_EQ(compute_num_ctx(of_chars(40000)), 16384);
  EXPECT_EQ(compute_num_ctx(of_chars(3072, "é")), 3072);  // code points, not bytes
  // The system message counts; messages without text content count 0.
  Json messages = build_chat_messages(
      std::string(2000, 's'), std::string(1072, 'g'),
      Json::array({Json{{"role", "user"}}, Json{{"role", "user"}, {"content", nullptr}}}));
  // 2000 + 1072 characters of system message make 3072, the smallest length that leaves 2048.
  // Missing either part, the result would fall back to 2048.
  EXPECT_EQ(compute_num_ctx(messages), 3072);
}

TEST(ChatMessages, SystemPromptWithGameStateThenHistory) {
  Json history = Json::array(
      {message_of("user", "Q1"), message_of("assistant", "R1"), message_of("user", "Q2")});
  Json messages = build_chat_messages("PROMPT", "\n\nÉTAT", history);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0], message_of("system", "PROMPT\n\nÉTAT"));
  EXPECT_EQ(messages[3], message_of("user", "Q2"));
  // With no history the system message is still there, alone.
  EXPECT_EQ(build_chat_messages("P", "", Json::array()).size(), 1u);
}

// A missing or blank content is a valid but empty answer and gives the placeholder; an answer of
// the wrong shape gives an error reply instead.
TEST(ChatReply, FromAnswer) {
  EXPECT_EQ(reply_from_chat_answer(Json::parse(R"({"message": {"content": "  Bonjour !\n"}})")),
            "Bonjour !");
  EXPECT_EQ(reply_from_chat_answer(Json::parse(R"({"message": {"content": "  "}})")),
            AI_REPLY_EMPTY);
  EXPECT_EQ(reply_from_chat_answer(Json::parse(R"({"message": {"role": "assistant"}})")),
            AI_REPLY_EMPTY);
  // Valid JSON of the wrong shape: no message, a message that is not an object, a top level that
  // is not an object, and a content that is not a string. The function must answer with an error
  // text, not throw.
  for (const char* bad : {R"({"error": "x"})", R"({"message": "texte"})", "[1]", "null",
                          R"({"message": {"content": 5}})"}) {
    EXPECT_TRUE(reply_from_chat_answer(Json::parse(bad)).starts_with("[Erreur] ")) << bad;
  }
}

TEST(ErrorReplies, TextsAndSpeech) {
  EXPECT_EQ(ai_reply_timeout("llama3.1:8b"),
            "[Erreur] Ollama est bien lancé, mais la génération de la réponse a pris plus de 45 "
            "secondes avec le modèle « llama3.1:8b ». Essaie un modèle plus léger (llama3.2) ou "
            "réduis la taille de tes connaissances personnalisées dans les réglages avancés.");
  EXPECT_EQ(ai_reply_network_error("Connection refused"),
            "[Erreur] Impossible de contacter Ollama (Connection refused). Vérifie qu'Ollama est "
            "lancé et que le modèle est installé.");
  EXPECT_EQ(ai_reply_failure("JSON invalide"), "[Erreur] JSON invalide");
  // The last text has its marker in the middle, so looking at the start of the reply alone would
  // not be enough to keep errors silent.
  for (const std::string& error : {std::string(AI_REPLY_SERVER_NOT_RUNNING), ai_reply_timeout("m"),
                                   ai_reply_network_error("e"), ai_reply_failure("f"),
                                   std::string("Voilà. [Erreur] plus loin")}) {
    EXPECT_FALSE(should_speak_reply(error, true)) << error;
  }
  EXPECT_TRUE(should_speak_reply("Bonjour.", true));
  EXPECT_TRUE(should_speak_reply(AI_REPLY_EMPTY, true));
  EXPECT_FALSE(should_speak_reply("Bonjour.", false));
}

// Eleven exchanges make 22 messages. Dropping the oldest two removes Q1 and R1 together, so the
// list still opens with a question.
TEST(History, ElevenAnswersKeepTheLastTwentyStartingWithAQuestion) {
  ConversationHistory history;
  for (int i = 1; i <= 11; ++i) {
    history.append_user("Q" + std::to_string(i));
    history.append_reply("R" + std::to_string(i));
  }
  Json messages = history.snapshot();
  ASSERT_EQ(messages.size(), AI_MAX_HISTORY_MESSAGES);
  EXPECT_EQ(messages.front(), message_of("user", "Q2"));
  EXPECT_EQ(messages.back(), message_of("assistant", "R11"));
}

TEST(History, ServerDownRepliesAreNotCut) {
  ConversationHistory history;
  for (int i = 0; i < 10; ++i) {
    history.append_user("Q");
    history.append_reply("R");
  }
  // The history holds 20 messages here. The question and the uncut reply bring it to 22, and the
  // next question to 23; the reply after that makes 24 and triggers the cut back to 20.
  history.append_user("Q");
  history.append_assistant_uncut(AI_REPLY_SERVER_NOT_RUNNING);
  EXPECT_EQ(history.snapshot().size(), 22u);
  history.append_user("Q");
  history.append_reply("R");
  EXPECT_EQ(history.snapshot().size(), 20u);
  history.clear();
  // A cleared history is an empty array, not a JSON null.
  EXPECT_EQ(history.snapshot(), Json::array());
  history.append_reply("tardive");  // a reply arriving after a clear goes to the new history
  EXPECT_EQ(history.snapshot().size(), 1u);
}

TEST(History, CutHistoryFunction) {
  Json list = Json::array();
  for (int i = 0; i < 25; ++i) list.push_back(message_of("user", std::to_string(i)));
  cut_history(list);
  ASSERT_EQ(list.size(), 20u);
  // Of the messages 0 to 24 the first five go, so the oldest one kept is "5".
  EXPECT_EQ(list[0]["content"], "5");
  Json small = Json::array({message_of("user", "a")});
  cut_history(small);
  EXPECT_EQ(small.size(), 1u);
}

TEST(History, ConcurrentAppendsAndReads) {
  ConversationHistory history;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&history] {
      for (int i = 0; i < 200; ++i) {
        history.append_user("Q");
        history.append_reply("R");
        Json copy = history.snapshot();
        // Each thread can have at most one question stored whose reply has not yet cut the list,
        // hence the margin of 4 for the four threads.
        ASSERT_LE(copy.size(), AI_MAX_HISTORY_MESSAGES + 4);
        if (i % 50 == 0) history.clear();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Every thread ends on a reply, so the last append of all was followed by a cut and the margin
  // is no longer needed. The last round, i = 199, does not clear.
  EXPECT_LE(history.snapshot().size(), AI_MAX_HISTORY_MESSAGES);
}

}  // namespace
}  // namespace quorix::assistant
