// The assistant's replies: through the recording HTTP backend for the conversation's rules, and
// over the real HTTP client against loopback servers for a hanging server and a whole exchange.
#include "assistant/ai_replies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "assistant/system_prompt.h"
#include "native_backends.h"
#include "platform/test/recording_http.h"
#include "support/guarded.h"
#include "support/page_script.h"
#include "tests/platform/loopback_http_server.h"

namespace quorix::assistant {
namespace {

// Key for the recording client's scripts. Tests over the real client pass a loopback address to
// make() instead.
const std::string BASE = "http://ollama.test:11434";
const std::string TAGS = BASE + "/api/tags";
const std::string CHAT = BASE + "/api/chat";

// Builds the complete script expected by the page, so tests compare the call as a whole and not
// just the reply's text.
std::string received(std::string_view reply) {
  return page_call("aiReceiveMessage", {Json(std::string(reply))});
}
std::string user_message(std::string_view question) {
  return page_call("aiUserMessage", {Json(std::string(question))});
}
// A chat body in the server's shape; the reply is taken from message.content.
std::string chat_answer(std::string_view content) {
  return Json{{"model", "m"}, {"message", {{"role", "assistant"}, {"content", content}}}}.dump();
}
Json msg(std::string_view role, std::string_view content) {
  return Json{{"role", std::string(role)}, {"content", std::string(content)}};
}

// What the replies hand to the page and to the speech queue.
struct Outputs {
  // Guards both vectors. ask() returns while its request is still under way, so the callbacks can
  // fill them while the test's own thread reads; the copies let a test compare without holding the
  // lock.
  std::mutex mutex;
  std::vector<std::string> pushes;
  std::vector<std::string> spoken;
  std::vector<std::string> pushes_copy() {
    std::lock_guard lock(mutex);
    return pushes;
  }
  std::vector<std::string> spoken_copy() {
    std::lock_guard lock(mutex);
    return spoken;
  }
};

// Holds all that the replies object refers to: the client, the history and the values behind its
// callbacks. Tests keep that object in a local variable, so it is destroyed before these members.
class RepliesTest : public ::testing::Test {
 protected:
  RepliesTest() {
    AiSettings s;
    s.ai_model = "llama3.2";
    settings.set(s);
  }

  // Wires a replies object to the fixture. The callbacks read the settings, the voice switch and
  // the game block when they are called, not when the object is made, so a test can change them
  // between questions. They capture `this`, hence the object must not outlive the fixture.
  std::unique_ptr<AssistantReplies> make(HttpClient& client, std::string base_url = BASE,
                                         OllamaLimits limits = {}) {
    AssistantRepliesCallbacks callbacks;
    callbacks.settings = [this] { return settings.get(); };
    callbacks.voice_output = [this] { return voice_output.load(); };
    callbacks.game_state_block = [this] { return game_block.get(); };
    callbacks.push = [this](std::string_view script) {
      std::lock_guard lock(out.mutex);
      // Copied into a string, since the view need not stay valid after the callback returns.
      out.pushes.emplace_back(script);
    };
    callbacks.speak = [this](const std::string& text) {
      std::lock_guard lock(out.mutex);
      out.spoken.push_back(text);
    };
    return std::make_unique<AssistantReplies>(client, history, std::move(callbacks),
                                              std::move(base_url), limits);
  }

  // Makes the probe succeed. One call covers several questions, as the eleven-question test shows.
  // The empty model list does not stop a question: the chat is still sent with the configured
  // model.
  void script_running() {
    http.script(HttpMethod::Get, TAGS, ScriptedHttpReply::ok(R"({"models":[]})"), 0);
  }

  // Keeps the chat requests and leaves out the probes. The local `out` hides the fixture's member
  // of that name inside this method.
  std::vector<RecordedHttpRequest> chats() const {
    std::vector<RecordedHttpRequest> out;
    for (auto& r : http.requests())
      if (r.url == CHAT) out.push_back(r);
    return out;
  }

  RecordingHttpClient http;
  ConversationHistory history;
  Guarded<AiSettings> settings;
  std::atomic<bool> voice_output{true};
  Guarded<std::string> game_block;
  Outputs out;
};

TEST_F(RepliesTest, ServerDownGivesTheNotRunningReplyUncutAndUnspoken) {
  // A full history: the question and the not-running reply both go in without a cut.
  for (int i = 0; i < 10; ++i) {
    history.append_user("q" + std::to_string(i));
    history.append_reply("r" + std::to_string(i));
  }
  auto replies = make(http);  // nothing scripted: the probe is refused
  replies->ask("Bonjour Tarsa");
  replies->wait_idle_for_tests();

  Json h = history.snapshot();
  // Ten pairs are 20 messages, and the question with its reply makes 22. With q0 still in front,
  // nothing was dropped, unlike after an answered question, where the history is cut to 20.
  ASSERT_EQ(h.size(), 22u);
  EXPECT_EQ(h[0], msg("user", "q0"));
  EXPECT_EQ(h[20], msg("user", "Bonjour Tarsa"));
  EXPECT_EQ(h[21], msg("assistant", AI_REPLY_SERVER_NOT_RUNNING));
  EXPECT_EQ(out.pushes_copy(), (std::vector<std::string>{user_message("Bonjour Tarsa"),
                                                         received(AI_REPLY_SERVER_NOT_RUNNING)}));
  EXPECT_TRUE(out.spoken_copy().empty());
  // A refused probe ends the question there: no chat request follows.
  EXPECT_TRUE(chats().empty());
}

TEST_F(RepliesTest, RequestHoldsPromptGameStateHistoryAndContextSize) {
  AiSettings s = settings.get();
  s.ai_name = "Nova";
  s.ai_model = "mistral:7b";
  s.user_name = "Alex";
  s.ai_custom_context = "Mon vaisseau est un Cutlass.";
  s.ai_response_length = "long";
  settings.set(s);
  // The block brings its own blank line, because it is appended to the system prompt as it stands.
  game_block.set("\n\nÉtat actuel du jeu : destination « Port Tressler ».");
  history.append_user("Salut");
  history.append_reply("Salut Alex !");
  script_running();
  // The spaces, line break and tab around the answer must be gone from the history, the page and
  // the speech alike.
  http.script(HttpMethod::Post, CHAT, ScriptedHttpReply::ok(chat_answer("  \n Cap au nord.\t ")));

  auto replies = make(http);
  replies->ask("Où aller ?");
  replies->wait_idle_for_tests();

  auto sent = chats();
  ASSERT_EQ(sent.size(), 1u);
  // The chat limit of a default OllamaLimits, as make() was given none.
  EXPECT_EQ(sent[0].timeout_s, 45.0);
  EXPECT_EQ(sent[0].headers, (HttpHeaders{{"Content-Type", "application/json"}}));
  Json body = Json::parse(sent[0].body);
  const std::string system =
      ai_system_prompt("Nova", "Mon vaisseau est un Cutlass.", "Alex", "long") +
      "\n\nÉtat actuel du jeu : destination « Port Tressler ».";
  // The system prompt comes first, then the earlier messages, and the new question last. The
  // prompt is added for the request alone and does not enter the history.
  const Json expected_messages =
      Json::array({msg("system", system), msg("user", "Salut"), msg("assistant", "Salut Alex !"),
                   msg("user", "Où aller ?")});
  EXPECT_EQ(body["model"], "mistral:7b");
  EXPECT_EQ(body["messages"], expected_messages);
  EXPECT_EQ(body["stream"], false);
  // The context size is computed from the full list, system prompt included, so a longer game
  // block or custom context counts too.
  EXPECT_EQ(body["options"]["num_ctx"], compute_num_ctx(expected_messages));

  EXPECT_EQ(history.snapshot().back(), msg("assistant", "Cap au nord."));
  EXPECT_EQ(out.pushes_copy().back(), received("Cap au nord."));
  EXPECT_EQ(out.spoken_copy(), (std::vector<std::string>{"Cap au nord."}));
}

TEST_F(RepliesTest, FailuresBecomeErrorRepliesThatAreNeverShortenedNorSpoken) {
  AiSettings s = settings.get();
  s.ai_model = "llama3.1:8b";
  s.ai_response_length = "short";  // would cut the multi-sentence error texts if applied
  settings.set(s);
  struct Case {
    const char* what;
    ScriptedHttpReply chat;
    std::string reply;
  };
  // Transport errors and an error status give the network text; for the 404 it includes the
  // server's own "error" field. A 200 whose body is not JSON or has no message gives the general
  // failure text. The time-out has its own text, which names the model.
  const Case cases[] = {
      {"time-out", ScriptedHttpReply::fail(HttpErrorKind::Timeout, "délai dépassé"),
       ai_reply_timeout("llama3.1:8b")},
      {"refused", ScriptedHttpReply::fail(HttpErrorKind::ConnectionRefused, "Connexion refusée"),
       ai_reply_network_error("Connexion refusée")},
      {"broken", ScriptedHttpReply::fail(HttpErrorKind::ConnectionFailed, "Connexion coupée"),
       ai_reply_network_error("Connexion coupée")},
      {"error status", ScriptedHttpReply::ok(R"({"error":"model not found"})", {}, 404),
       ai_reply_network_error(http_status_text(404, "model not found"))},
      {"not JSON", ScriptedHttpReply::ok("<html>proxy</html>"),
       ai_reply_failure(OLLAMA_ANSWER_NOT_JSON_TEXT)},
      {"no message", ScriptedHttpReply::ok(R"({"done":true})"),
       ai_reply_failure(OLLAMA_ANSWER_WITHOUT_MESSAGE_TEXT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The scripts, history and pushes start afresh for each case. The spoken list is left to grow,
    // so the one check after the loop covers all the cases.
    http.clear();
    history.clear();
    out.pushes.clear();
    script_running();
    http.script(HttpMethod::Post, CHAT, c.chat);
    auto replies = make(http);
    replies->ask("Question ?");
    replies->wait_idle_for_tests();
    EXPECT_EQ(history.snapshot(),
              Json::array({msg("user", "Question ?"), msg("assistant", c.reply)}));
    EXPECT_EQ(out.pushes_copy().back(), received(c.reply));
  }
  EXPECT_TRUE(out.spoken_copy().empty());
}

TEST_F(RepliesTest, EmptyAnswersGiveTheEmptyReplyWhichIsSpoken) {
  // Three ways to say nothing: no content, a null content, and blanks that trimming reduces to
  // nothing. None of them counts as an error, unlike an answer with no message at all.
  const char* answers[] = {R"({"message":{}})", R"({"message":{"content":null}})",
                           R"({"message":{"content":"  \n "}})"};
  script_running();
  // The answers are queued for the same address and used up one per question.
  for (const char* answer : answers)
    http.script(HttpMethod::Post, CHAT, ScriptedHttpReply::ok(answer));
  auto replies = make(http);
  for (int i = 0; i < 3; ++i) {
    replies->ask("Allô ?");
    replies->wait_idle_for_tests();
  }
  // Unlike the error replies, this one goes to speech, once for each question.
  EXPECT_EQ(out.spoken_copy(), std::vector<std::string>(3, std::string(AI_REPLY_EMPTY)));
  EXPECT_EQ(history.snapshot().back(), msg("assistant", AI_REPLY_EMPTY));
}

TEST_F(RepliesTest, SomethingElseAtTheServersAddressGetsAnErrorReply) {
  // The probe gets a 200, so something listens there, but its body is not JSON. That gives the
  // failure reply, not the not-running one, and no chat is sent.
  http.script(HttpMethod::Get, TAGS, ScriptedHttpReply::ok("<html>autre service</html>"));
  auto replies = make(http);
  replies->ask("Tu es là ?");
  replies->wait_idle_for_tests();
  const std::string reply = ai_reply_failure(OLLAMA_ANSWER_NOT_JSON_TEXT);
  EXPECT_EQ(out.pushes_copy().back(), received(reply));
  EXPECT_TRUE(chats().empty());
  EXPECT_TRUE(out.spoken_copy().empty());
}

TEST_F(RepliesTest, ShortModeTrimsAndVoiceOutputDecidesWhatIsSpoken) {
  const std::string greeting =
      "Salut pilote! Le train d'atterrissage se déploie avec la touche N. Autre chose ?";
  // The opening exclamation is kept with the sentence that carries the answer, and the closing
  // question is dropped.
  const std::string cut = "Salut pilote! Le train d'atterrissage se déploie avec la touche N.";
  struct Case {
    const char* length;
    bool voice;
    std::string answer;
    std::string reply;
    bool spoken;
  };
  // The length setting decides the text and the voice switch decides the speech, each without
  // touching the other: the silent short case still shows the cut text.
  const Case cases[] = {
      {"short", true, greeting, cut, true},
      {"normal", true, greeting, greeting, true},
      {"short", false, greeting, cut, false},
      // An answer of the model that mentions the error tag is shown but never spoken.
      {"normal", true, "Le journal affiche [Erreur] au démarrage.",
       "Le journal affiche [Erreur] au démarrage.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.length) + (c.voice ? " voice" : " silent") + " " + c.answer);
    http.clear();
    {
      std::lock_guard lock(out.mutex);
      out.pushes.clear();
      out.spoken.clear();
    }
    AiSettings s = settings.get();
    s.ai_response_length = c.length;
    settings.set(s);
    voice_output = c.voice;
    script_running();
    http.script(HttpMethod::Post, CHAT, ScriptedHttpReply::ok(chat_answer(c.answer)));
    auto replies = make(http);
    replies->ask("Comment sortir le train ?");
    replies->wait_idle_for_tests();
    // The page and the history receive the same text, already shortened, so later requests carry
    // the short form as well.
    EXPECT_EQ(out.pushes_copy().back(), received(c.reply));
    EXPECT_EQ(history.snapshot().back(), msg("assistant", c.reply));
    EXPECT_EQ(out.spoken_copy(),
              c.spoken ? std::vector<std::string>{c.reply} : std::vector<std::string>{});
  }
}

TEST_F(RepliesTest, ElevenAnsweredQuestionsLeaveTheLastTwentyMessages) {
  script_running();
  for (int i = 1; i <= 11; ++i)
    http.script(HttpMethod::Post, CHAT,
                ScriptedHttpReply::ok(chat_answer("R" + std::to_string(i))));
  auto replies = make(http);
  for (int i = 1; i <= 11; ++i) {
    replies->ask("Q" + std::to_string(i));
    // Waiting here puts each answer into the history before the next question is asked, so the
    // counts below are exact.
    replies->wait_idle_for_tests();
  }
  Json h = history.snapshot();
  // Eleven exchanges make 22 messages. The cut to 20 removes the oldest pair, Q1 and R1, which
  // leaves Q2 in front.
  ASSERT_EQ(h.size(), 20u);
  EXPECT_EQ(h.front(), msg("user", "Q2"));
  EXPECT_EQ(h.back(), msg("assistant", "R11"));
  // The eleventh request carried all 21 messages: the question went in before the cut.
  auto sent = chats();
  ASSERT_EQ(sent.size(), 11u);
  Json last = Json::parse(sent.back().body)["messages"];
  // Ten stored pairs and the eleventh question are 21 messages; the system prompt at index 0 makes
  // 22 and puts Q1 at index 1.
  EXPECT_EQ(last.size(), 22u);
  EXPECT_EQ(last[1], msg("user", "Q1"));
}

TEST_F(RepliesTest, ClearedHistoryReceivesTheLateReply) {
  // Both events are declared before the replies object and so outlive it: the scripted hook uses
  // them from the request's thread.
  Event release;
  script_running();
  ScriptedHttpReply slow = ScriptedHttpReply::ok(chat_answer("Réponse tardive."));
  Event in_request;
  slow.before = [&](const HttpRequest&) {
    in_request.set();
    release.wait();
  };
  http.script(HttpMethod::Post, CHAT, slow);
  auto replies = make(http);
  replies->ask("Question");
  // The history may be cleared only once the request is in flight; before that, the question might
  // not have been added or sent yet.
  ASSERT_TRUE(in_request.wait_for_s(30.0));
  history.clear();
  release.set();
  replies->wait_idle_for_tests();
  // Clearing does not cancel the request. The question is gone, yet its reply is still appended,
  // so a history can start with an assistant message.
  EXPECT_EQ(history.snapshot(), Json::array({msg("assistant", "Réponse tardive.")}));
}

TEST_F(RepliesTest, DestructionInterruptsARequestInFlightAndDropsItsReply) {
  script_running();
  Event in_request;
  std::atomic<bool> cancellable{false};
  ScriptedHttpReply hang = ScriptedHttpReply::ok(chat_answer("jamais"));
  hang.before = [&](const HttpRequest& request) {
    // Notes whether the request carried a cancel handle. Without one the hook would return at once
    // and the test would show nothing about interruption, hence the check after the reset.
    cancellable = request.cancel != nullptr;
    in_request.set();
    // The scripted backend then fails with Cancelled, as a real one would.
    if (request.cancel) request.cancel->wait();
  };
  http.script(HttpMethod::Post, CHAT, hang);
  auto replies = make(http);
  replies->ask("Question");
  ASSERT_TRUE(in_request.wait_for_s(30.0));
  // The hook waits until it is cancelled, so this returns only if the destructor cancels the
  // request in flight.
  replies.reset();
  EXPECT_TRUE(cancellable);
  // The question was stored and pushed before the request, and it stays; the interrupted request
  // adds neither a reply nor an error text.
  EXPECT_EQ(history.snapshot(), Json::array({msg("user", "Question")}));
  EXPECT_EQ(out.pushes_copy(), (std::vector<std::string>{user_message("Question")}));
}

// ---- Over the real HTTP client ----

// A server that answers the probe, holds the first chat without a word and answers the next.
TEST_F(RepliesTest, HangingServerGivesTheTimeoutReplyAndTheNextQuestionStillWorks) {
  // Counts chats and not probes, as the handler tests the probe's address first. The value before
  // the increment is used: 0 holds the first chat, 1 answers the second.
  std::atomic<int> chats_seen{0};
  test::LoopbackHttpServer server(
      [&](const test::ReceivedRequest& request, test::LoopbackConnection& connection) {
        if (request.target == "/api/tags") {
          connection.send(test::http_answer(200, {}, R"({"models":[{"name":"llama3.2"}]})"));
        } else if (chats_seen++ == 0) {
          connection.hold();
        } else {
          connection.send(test::http_answer(200, {}, chat_answer("Me revoilà.")));
        }
      });
  test::NativeHttpClient curl;
  // The limit must strike the held chat, and the next chat must get its answer under the same
  // limit: seconds, so that a loaded machine still answers in time.
  OllamaLimits limits;
  // The probe has a far longer limit than the chat, so that the time-out under test comes from the
  // held chat.
  limits.probe_timeout_s = 30.0;
  limits.chat_timeout_s = 2.0;
  auto replies = make(curl, "http://127.0.0.1:" + std::to_string(server.port()), limits);
  replies->ask("Première question");
  replies->wait_idle_for_tests();
  replies->ask("Deuxième question");
  replies->wait_idle_for_tests();
  // The time-out reply stays in the history like any other, and the next exchange follows it. It
  // names the model set in the fixture's constructor.
  EXPECT_EQ(
      history.snapshot(),
      Json::array({msg("user", "Première question"), msg("assistant", ai_reply_timeout("llama3.2")),
                   msg("user", "Deuxième question"), msg("assistant", "Me revoilà.")}));
  EXPECT_EQ(out.spoken_copy(), (std::vector<std::string>{"Me revoilà."}));
}

// Runs a Python server as a child process, learns its port from its first line of output, and asks
// one question over the real client.
TEST_F(RepliesTest, WholeExchangeWithTheServerStandIn) {
  test::NativeProcessRunner processes;
  auto python = processes.which("python3");
  if (!python) GTEST_SKIP() << "python3 is needed for the server stand-in";
  ProcessRequest request;
  request.argv = {python->string(),
                  (std::filesystem::path(QUORIX_SOURCE_DIR) / "tools" / "fake_ollama.py").string()};
  request.stdout_mode = ProcessOutput::Capture;
  std::mutex mutex;
  std::condition_variable cv;
  std::string output;
  bool ended = false;
  // Output may arrive in pieces, so it is gathered under the lock and the waiting test is woken to
  // look again.
  request.on_stdout = [&](std::string_view bytes) {
    std::lock_guard lock(mutex);
    output.append(bytes);
    cv.notify_all();
  };
  auto child = processes.start(request);
  // wait() blocks until the child ends, so it has its own thread. Setting `ended` wakes the test
  // at once if the child stops before giving its port.
  std::thread waiter([&] {
    // An exception that left a thread's function would end the whole test program.
    try {
      child->wait();
    } catch (...) {
    }
    std::lock_guard lock(mutex);
    ended = true;
    cv.notify_all();
  });
  std::string url;
  {
    std::unique_lock lock(mutex);
    // Waits for a complete line, as part of one could hold only the first digits of the port.
    cv.wait_for(lock, std::chrono::seconds(60),
                [&] { return ended || output.find('\n') != std::string::npos; });
    // With "PORT 8080" and a line break at index 9, the four characters from index 5 are the port.
    // Other output leaves the address empty.
    if (output.starts_with("PORT "))
      url = "http://127.0.0.1:" + output.substr(5, output.find('\n') - 5);
  }
  if (!url.empty()) {
    test::NativeHttpClient curl;
    auto replies = make(curl, url);
    replies->ask("Où est « Port Olisar » ?");
    replies->wait_idle_for_tests();
  }
  // The child is ended and the thread joined before any ASSERT: an ASSERT leaves the test at once,
  // and destroying a thread not yet joined terminates the program.
  child->kill();
  waiter.join();
  ASSERT_FALSE(url.empty()) << output;
  // The stand-in answers only a request of the expected shape and key order.
  const Json h = history.snapshot();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[1]["content"], "Reçu « Où est « Port Olisar » ? » (modèle llama3.2, num_ctx 2048)");
  EXPECT_EQ(out.spoken_copy().size(), 1u);
}

}  // namespace
}  // namespace quorix::assistant
