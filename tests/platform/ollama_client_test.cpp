// The language-model server client over the recording backends: what it sends, and how it reads
// every kind of answer.
#include <gtest/gtest.h>

#include "assistant/ollama_client.h"
#include "platform/test/recording_http.h"
#include "platform/test/recording_process.h"

namespace quorix {
namespace {

// Recording backends and a client over them, new for each test. The client's address ends with a
// slash while the expected ones hold a single slash before "api", so the client has to join them
// without doubling it. The client is declared last because it is built from both backends.
class OllamaClientTest : public ::testing::Test {
 protected:
  RecordingHttpClient http;
  RecordingProcessRunner processes;
  OllamaClient client{http, processes, "http://127.0.0.1:11434/"};
  const std::string tags = "http://127.0.0.1:11434/api/tags";
  const std::string chat = "http://127.0.0.1:11434/api/chat";
};

TEST_F(OllamaClientTest, ModelCountsAsListedByNameOrNameAndTag) {
  const std::vector<std::string> names = {"llama3.2:latest", "mistral", "qwen:7b:extra"};
  struct Case {
    const char* id;
    bool listed;
  };
  // An id without a tag matches the part of a listed name before its first colon: "llama3.2" finds
  // "llama3.2:latest" and "qwen" finds "qwen:7b:extra". An id with a tag must equal the whole
  // name, so "llama3.2:7b" is not listed, nor is "llama3.2:" with its empty tag. The beginning of
  // a name, such as "mistra", is not enough.
  const Case cases[] = {
      {"llama3.2", true},  {"llama3.2:latest", true}, {"llama3", false}, {"llama3.2:7b", false},
      {"mistral", true},   {"mistra", false},         {"qwen", true},    {"", false},
      {"llama3.2:", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ollama_model_listed(names, c.id), c.listed) << c.id;
  }
}

TEST_F(OllamaClientTest, ProbeReadsTheListingAndItsDefaults) {
  struct Case {
    const char* name;
    ScriptedHttpReply reply;
    OllamaProbe::State state;
    std::vector<std::string> models;
  };
  // Any JSON object from a successful answer counts as a running server, even when its "models" is
  // missing or not a list. Within the list, the entry 3 is dropped because it is not an object,
  // while objects without a text name give an empty name, hence {"", "", "c"}. Error statuses and
  // failed requests mean Stopped; an answer that came but is not a JSON object means BadAnswer.
  const Case cases[] = {
      {"listing",
       ScriptedHttpReply::ok(R"({"models":[{"name":"b:1"},{"name":"a"}]})"),
       OllamaProbe::State::Running,
       {"b:1", "a"}},
      {"no models key", ScriptedHttpReply::ok(R"({})"), OllamaProbe::State::Running, {}},
      {"models not a list",
       ScriptedHttpReply::ok(R"({"models":"x"})"),
       OllamaProbe::State::Running,
       {}},
      {"entries without a name or not objects",
       ScriptedHttpReply::ok(R"({"models":[{"size":1},3,{"name":7},{"name":"c"}]})"),
       OllamaProbe::State::Running,
       {"", "", "c"}},
      {"error status",
       ScriptedHttpReply::ok(R"({"error":"x"})", {}, 500),
       OllamaProbe::State::Stopped,
       {}},
      {"refused",
       ScriptedHttpReply::fail(HttpErrorKind::ConnectionRefused, "Connexion refusée"),
       OllamaProbe::State::Stopped,
       {}},
      {"time-out",
       ScriptedHttpReply::fail(HttpErrorKind::Timeout, "Délai"),
       OllamaProbe::State::Stopped,
       {}},
      {"not JSON", ScriptedHttpReply::ok("<html>"), OllamaProbe::State::BadAnswer, {}},
      {"JSON but no object", ScriptedHttpReply::ok("[1,2]"), OllamaProbe::State::BadAnswer, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row scripts the same method and address, so what the row before left is cleared first.
    http.clear();
    http.script(HttpMethod::Get, tags, c.reply);
    OllamaProbe probe = client.probe();
    EXPECT_EQ(probe.state, c.state);
    EXPECT_EQ(probe.models, c.models);
    // The error text is filled in exactly when the state is not Running.
    EXPECT_EQ(probe.error.empty(), c.state == OllamaProbe::State::Running);
  }
  auto sent = http.requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().url, tags);
  EXPECT_EQ(sent.back().method, HttpMethod::Get);
  // The fixture passes no limits, so this is the default limit of a probe.
  EXPECT_DOUBLE_EQ(sent.back().timeout_s, 2.0);
}

TEST_F(OllamaClientTest, ChatSendsTheExactRequest) {
  http.script(HttpMethod::Post, chat,
              ScriptedHttpReply::ok(R"({"message":{"role":"assistant","content":" Salut ! "}})"));
  // The system message holds a real line break, quotes and a backslash to exercise the JSON
  // escaping.
  std::string reply = client.chat(
      "llama3.2",
      {{"system", "Tu es Tarsa.\n« guillemets » \"et\" \\"}, {"user", "Où est Crusader ?"}}, 3072);
  EXPECT_EQ(reply, " Salut ! ");  // trimming is the conversation's business
  auto sent = http.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, HttpMethod::Post);
  EXPECT_DOUBLE_EQ(sent[0].timeout_s, 45.0);
  EXPECT_EQ(sent[0].headers, (HttpHeaders{{"Content-Type", "application/json"}}));
  // Compared as text, so the order of the keys and the absence of spaces count too. In the raw
  // literals \n and \" are the two-character JSON escapes of what was passed in, while the
  // accented letters and guillemets go out unescaped as UTF-8.
  EXPECT_EQ(
      sent[0].body,
      R"({"model":"llama3.2","messages":[{"role":"system","content":"Tu es Tarsa.\n« guillemets » \"et\" \\"},)"
      R"({"role":"user","content":"Où est Crusader ?"}],"stream":false,"options":{"num_ctx":3072}})");
}

TEST_F(OllamaClientTest, ChatFailuresHaveTheKindTheConversationNeeds) {
  struct Case {
    const char* name;
    ScriptedHttpReply reply;
    std::optional<OllamaErrorKind> kind;  // nothing: a reply
    std::string text;                     // the reply, or a piece of the error text
  };
  // A time-out keeps a kind of its own; other failed requests and error statuses become Network,
  // with the server's "error" text added after the status when there is one. A successful answer
  // of the wrong shape is BadAnswer. Missing or null content is no failure: it gives an empty
  // reply, unlike content of another type, such as 5.
  const Case cases[] = {
      {"time-out", ScriptedHttpReply::fail(HttpErrorKind::Timeout, "Délai dépassé (45 s)"),
       OllamaErrorKind::Timeout, "Délai dépassé"},
      {"refused", ScriptedHttpReply::fail(HttpErrorKind::ConnectionRefused, "Connexion refusée"),
       OllamaErrorKind::Network, "refusée"},
      {"broken", ScriptedHttpReply::fail(HttpErrorKind::BadResponse, "Réponse invalide"),
       OllamaErrorKind::Network, "invalide"},
      {"error status with the server's explanation",
       ScriptedHttpReply::ok(R"({"error":"model 'x' not found"})", {}, 404),
       OllamaErrorKind::Network, "404 : model 'x' not found"},
      {"error status without one", ScriptedHttpReply::ok("oops", {}, 500), OllamaErrorKind::Network,
       "500"},
      {"not JSON", ScriptedHttpReply::ok("<html>"), OllamaErrorKind::BadAnswer, "JSON"},
      {"no message", ScriptedHttpReply::ok(R"({"done":true})"), OllamaErrorKind::BadAnswer,
       "message"},
      {"message not an object", ScriptedHttpReply::ok(R"({"message":"x"})"),
       OllamaErrorKind::BadAnswer, "message"},
      {"content not text", ScriptedHttpReply::ok(R"({"message":{"content":5}})"),
       OllamaErrorKind::BadAnswer, "content"},
      {"no content", ScriptedHttpReply::ok(R"({"message":{"role":"assistant"}})"), std::nullopt,
       ""},
      {"null content", ScriptedHttpReply::ok(R"({"message":{"content":null}})"), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http.clear();
    http.script(HttpMethod::Post, chat, c.reply);
    try {
      std::string reply = client.chat("m", {{"user", "q"}}, 2048);
      // A reply is right just for the rows without a kind; for the others this line reports that
      // the expected exception did not come.
      EXPECT_FALSE(c.kind) << "got a reply: " << reply;
      EXPECT_EQ(reply, c.text);
    } catch (const OllamaError& error) {
      // Must stop the test here when no error was expected, because the next line dereferences the
      // optional.
      ASSERT_TRUE(c.kind) << error.what();
      EXPECT_EQ(error.kind(), *c.kind);
      EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos) << error.what();
    }
  }
}

TEST_F(OllamaClientTest, LimitsAndAddressAreSettings) {
  // The three limits are those of the probe, the chat and the removal, in that order: 0.5 shows up
  // in the first request, 3.0 in the second and 4.0 in the process started below.
  OllamaClient other(http, processes, "http://192.0.2.7:9999", {0.5, 3.0, 4.0});
  http.script(HttpMethod::Get, "http://192.0.2.7:9999/api/tags", ScriptedHttpReply::ok("{}"));
  http.script(HttpMethod::Post, "http://192.0.2.7:9999/api/chat",
              ScriptedHttpReply::ok(R"({"message":{"content":"ok"}})"));
  // The bare "{}" is enough: a listing without models still means a running server.
  EXPECT_TRUE(other.probe().running());
  EXPECT_EQ(other.chat("m", {}, 2048), "ok");
  auto sent = http.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_DOUBLE_EQ(sent[0].timeout_s, 0.5);
  EXPECT_DOUBLE_EQ(sent[1].timeout_s, 3.0);

  processes.script("/opt/ollama", ScriptedProcess{});
  other.remove_model("/opt/ollama", "m");
  ASSERT_EQ(processes.started().size(), 1u);
  EXPECT_EQ(processes.started()[0].request.timeout_s, 4.0);
}

// serve() launches the tool detached and hidden, and reports a failed launch by returning false,
// whereas pull() lets the ProcessError through.
TEST_F(OllamaClientTest, ServeStartsTheToolOnItsOwn) {
  processes.script("/opt/ollama", ScriptedProcess{});
  EXPECT_TRUE(client.serve("/opt/ollama"));
  auto started = processes.started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(started[0].detached);
  EXPECT_EQ(started[0].request.argv, (std::vector<std::string>{"/opt/ollama", "serve"}));
  EXPECT_TRUE(started[0].request.hidden);
  // Unscripted: the launch fails, which serve() swallows.
  EXPECT_FALSE(client.serve("/opt/missing"));
}

TEST_F(OllamaClientTest, PullHandsOverLinesAsTheyCome) {
  ScriptedProcess pull;
  pull.exit_code = 0;
  // Lines end at \r or \n, and the pieces break them at awkward places. The \r and \n split
  // between the first two pieces leave no empty line, "pulling 1a" and "b2...  50%" join into one,
  // and the double \n adds nothing. The lone byte \xe9 is not valid UTF-8 and becomes U+FFFD. The
  // final "success" has no line end and is still handed over.
  pull.stdout_pieces = {"pulling manifest\r", "\npulling 1a", "b2...  50%\rpulling 1ab2... 100%\n",
                        "caf\xe9\n\n", "success"};
  processes.script("/opt/ollama", pull);
  std::vector<std::string> lines;
  int code = client.pull("/opt/ollama", "llama3.1:8b",
                         [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"pulling manifest", "pulling 1ab2...  50%",
                                      "pulling 1ab2... 100%", "caf\xEF\xBF\xBD", "success"}));
  auto started = processes.started();
  ASSERT_EQ(started.size(), 1u);
  const ProcessRequest& request = started[0].request;
  EXPECT_EQ(request.argv, (std::vector<std::string>{"/opt/ollama", "pull", "llama3.1:8b"}));
  EXPECT_EQ(request.stdout_mode, ProcessOutput::Capture);
  // The tool's error stream joins its output, so error messages reach the same line callback.
  EXPECT_EQ(request.stderr_mode, ProcessOutput::MergeIntoStdout);
  // No time limit, since a download may take as long as it needs.
  EXPECT_FALSE(request.timeout_s);
  EXPECT_FALSE(request.hidden);

  ScriptedProcess failing;
  failing.exit_code = 1;
  processes.script("/opt/ollama", failing);
  // A failing exit code is returned, not thrown, and a null callback is accepted.
  EXPECT_EQ(client.pull("/opt/ollama", "x", nullptr), 1);
  // A tool whose file is missing.
  try {
    // No exit code exists when the tool cannot be launched, so this failure is thrown.
    client.pull("/opt/missing", "x", nullptr);
    FAIL();
  } catch (const ProcessError& error) {
    EXPECT_EQ(error.kind(), ProcessErrorKind::NotFound);
  }
}

TEST_F(OllamaClientTest, RemovalReportsTheTrimmedErrorStream) {
  ScriptedProcess refused;
  refused.exit_code = 1;
  // Spaces and the line break at both ends are expected to go, while the text between stays as the
  // tool wrote it.
  refused.stderr_text = "  Error: model 'x' not found \n";
  processes.script("/opt/ollama", refused);
  OllamaRemoval removal = client.remove_model("/opt/ollama", "x");
  EXPECT_FALSE(removal.ok());
  EXPECT_EQ(removal.exit_code, 1);
  EXPECT_EQ(removal.error_text, "Error: model 'x' not found");
  auto started = processes.started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].request.argv, (std::vector<std::string>{"/opt/ollama", "rm", "x"}));
  // The default limit of a removal, as the fixture sets none.
  EXPECT_EQ(started[0].request.timeout_s, 30.0);
  EXPECT_EQ(started[0].request.stderr_mode, ProcessOutput::Capture);
  EXPECT_TRUE(started[0].request.hidden);

  ScriptedProcess hanging;
  // A removal that outlives its limit comes out as the ProcessError of the runner, not as an
  // OllamaRemoval with an exit code.
  hanging.hang = ScriptedProcess::Hang::PastTimeout;
  processes.script("/opt/ollama", hanging);
  try {
    client.remove_model("/opt/ollama", "y");
    FAIL();
  } catch (const ProcessError& error) {
    EXPECT_EQ(error.kind(), ProcessErrorKind::TimedOut);
  }
}

TEST_F(OllamaClientTest, ModelIdsThatLookLikeOptionsAreRefusedBeforeAnythingRuns) {
  // The tool would read an id that starts with a dash as an option of its own. Empty and blank ids
  // are refused in the same way, by removal and pull alike.
  for (const char* id : {"--help", "-v", "", "   "}) {
    SCOPED_TRACE(id);
    try {
      client.remove_model("/opt/ollama", id);
      FAIL();
    } catch (const OllamaError& error) {
      EXPECT_EQ(error.kind(), OllamaErrorKind::InvalidModel);
    }
    EXPECT_THROW(client.pull("/opt/ollama", id, nullptr), OllamaError);
  }
  // Holds after all eight attempts: the id is checked before a process is started.
  EXPECT_TRUE(processes.started().empty());
}

}  // namespace
}  // namespace quorix
