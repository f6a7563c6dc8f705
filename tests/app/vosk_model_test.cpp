// The speech-model installer end to end: a loopback server hands out archives (well formed,
// cut short, missing, hostile) to the real HTTP client, and the model folder is checked.
#include <atomic>

#include "app/listening_texts.h"
#include "native_backends.h"
#include "tests/app/input_api_fixture.h"
#include "tests/maintenance/archive_builder.h"
#include "tests/platform/loopback_http_server.h"

namespace quorix::test {
namespace {

namespace fs = std::filesystem;
// The request target must have a single leading slash even though the host is configured with a
// trailing one.
const std::string SMALL_PATH = "/vosk/models/vosk-model-small-fr-0.22.zip";

// A test sets the answer with serve(), builds the controller with make(), starts a download, then
// calls wait_done(). The server's handler reads the answer from the fixture's fields at each
// request, so serve() must come before the download starts.
class VoskModelTest : public InputApiFixture {
 protected:
  // Serves `body` for every request, announcing `announced` bytes (nothing: no length).
  void serve(std::string body, std::optional<std::size_t> announced, int status = 200) {
    body_ = std::move(body);
    announced_ = announced;
    status_ = status;
  }
  // The archive is written outside the data folder, so it cannot disturb the checks made there,
  // and the counter gives each one its own name.
  std::string model_zip(const std::vector<ArchiveMember>& members) {
    const fs::path file = archives.path() / ("a" + std::to_string(counter_++) + ".zip");
    write_archive(file, members, ArchiveFormat::Zip);
    return read_text(file);
  }
  Api& make() {
    Facilities f;
    f.http = &http;
    f.vosk_host = server.url("/");  // a trailing slash is dropped
    return make_input_api(f);
  }
  // Moves the clock over the waits between tries until the installation reports its end.
  Json wait_done() {
    eventually([&] {
      if (!pushes_of("voskDownloadDone").empty()) return true;
      // Retries sleep on the stepped clock, which moves only when told to; without this advance a
      // failing download would never reach its next try.
      if (step_clock.wait_for_sleeper(0.001)) step_clock.advance_s(5.0);
      return false;
    });
    // The end report may be pushed before the worker has finished, so the join comes before the
    // reports are counted and the folders inspected.
    api->listening_service().join_threads_for_tests();
    auto done = pushes_of("voskDownloadDone");
    return done.size() == 1 ? done[0] : Json();
  }
  std::vector<Json> progress() const { return pushes_of("voskDownloadProgress"); }
  // Nothing temporary is left in the data folder.
  bool no_temporaries() const {
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().rfind("quorix_vosk_", 0) == 0) return false;
    return true;
  }

  TempDir archives;
  test::NativeHttpClient http;
  std::string body_;
  std::optional<std::size_t> announced_;
  int status_ = 200;
  int counter_ = 0;
  // Declared last, so the fields its handler reads are built before it and destroyed after it.
  LoopbackHttpServer server{[this](const ReceivedRequest&, LoopbackConnection& c) {
    if (status_ != 200) {
      c.send(http_answer(status_, {}, "introuvable"));
      return;
    }
    HttpHeaders headers;
    // The announced length is independent of the body's real size, which is how a truncated
    // download is simulated.
    if (announced_) headers.emplace_back("Content-Length", std::to_string(*announced_));
    c.send(http_answer(200, headers, body_, false));
  }};
};

// One visible folder wraps the model. The installer must take that folder's content as the model,
// despite the hidden file beside it.
const std::vector<ArchiveMember> NESTED_MODEL = {
    ArchiveMember::folder("vosk-model-small-fr-0.22/"),
    ArchiveMember::file("vosk-model-small-fr-0.22/am/final.mdl", "acoustic"),
    ArchiveMember::file("vosk-model-small-fr-0.22/conf/model.conf", "conf"),
    ArchiveMember::file(".DS_Store", "hidden entries do not count"),
};

TEST_F(VoskModelTest, InstallsTheArchivesOneFolderInPlaceOfTheOldModel) {
  const std::string zip = model_zip(NESTED_MODEL);
  serve(zip, zip.size());
  write_text(dir / "model" / "old.txt", "ancien");
  make();
  EXPECT_EQ(api->listening_service().download_vosk_model("small"), (Json{{"ok", true}}));
  const Json done = wait_done();
  const fs::path target = dir / "model";
  EXPECT_EQ(done, (Json::array({true, target.string()})));
  EXPECT_EQ(read_text(target / "am" / "final.mdl"), "acoustic");
  // The old model is replaced, not merged with the new one.
  EXPECT_FALSE(fs::exists(target / "old.txt"));
  EXPECT_EQ(api->listening_service().model_path(), target);
  EXPECT_TRUE(api->get_state()["modelReady"].get<bool>());
  EXPECT_TRUE(no_temporaries());
  EXPECT_EQ(server.requests().at(0).target, SMALL_PATH);
  EXPECT_TRUE(logged(vosk_installed_text("Modèle léger", target.string())));

  // Each step is a pair of percentage and text.
  const auto steps = progress();
  ASSERT_GE(steps.size(), 5u);
  EXPECT_EQ(steps.front(), (Json::array({0, vosk_download_start_text("Modèle léger")})));
  std::vector<int> percents;
  for (const Json& s : steps) percents.push_back(s[0].get<int>());
  EXPECT_EQ(std::vector<int>(percents.end() - 3, percents.end()), (std::vector<int>{92, 96, 100}));
  EXPECT_EQ(steps.back()[1], VOSK_INSTALLED_PROGRESS_TEXT);
  // Between the start and the last three steps a percentage is never pushed twice in a row. With 7
  // steps, i takes 2 and 3, index 3 being the 90 checked below; the pair of indexes 0 and 1 is
  // left out.
  for (std::size_t i = 2; i + 3 < percents.size(); ++i) EXPECT_NE(percents[i], percents[i - 1]);
  EXPECT_EQ(percents[percents.size() - 4], 90);
}

TEST_F(VoskModelTest, ModelAtTheArchivesRootAndNoAnnouncedLength) {
  const std::string zip =
      model_zip({ArchiveMember::file("am/final.mdl", "a"),
                 ArchiveMember::file("conf/model.conf", "c"), ArchiveMember::file("README", "r")});
  serve(zip, std::nullopt);
  make();
  api->listening_service().download_vosk_model("small");
  EXPECT_EQ(wait_done()[0], true);
  EXPECT_TRUE(fs::exists(dir / "model" / "README"));
  // Without a length no percentage can be worked out, so the step shows a fixed 5 and the
  // megabytes received, which round to 0 for this tiny archive.
  EXPECT_EQ(progress().at(1), (Json::array({5, "Téléchargement... 0 Mo"})));
}

// Parent references and the leading slash are dropped from the names: "../../../x.txt" lands as
// model/x.txt. The negative checks look one and two levels above the model folder.
TEST_F(VoskModelTest, EntriesThatTryToEscapeStayInside) {
  const std::string zip = model_zip({ArchiveMember::file("../am/final.mdl", "a"),
                                     ArchiveMember::file("/conf/model.conf", "c"),
                                     ArchiveMember::file("../../../x.txt", "x")});
  serve(zip, zip.size());
  make();
  api->listening_service().download_vosk_model("small");
  EXPECT_EQ(wait_done()[0], true);
  EXPECT_TRUE(fs::exists(dir / "model" / "am" / "final.mdl"));
  EXPECT_TRUE(fs::exists(dir / "model" / "x.txt"));
  EXPECT_FALSE(fs::exists(dir / "am"));
  EXPECT_FALSE(fs::exists(dir / "x.txt"));
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "x.txt"));
  EXPECT_TRUE(no_temporaries());
}

TEST_F(VoskModelTest, FailuresKeepTheOldModelAndLeaveNoTemporaries) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    // Requests expected for this case alone: 3 when the transfer itself fails and is tried again,
    // 1 when a complete body turns out unusable.
    std::size_t requests;
    // Compared with the whole error; empty means that only a non-empty error is required.
    std::string error_start;
  };
  // "pas un zip" is exactly the 10 bytes announced, so that case passes the length check and fails
  // on the content, unlike the first, where 10 bytes arrive out of 1000.
  const std::vector<Case> cases = {
      {"body cut short", [this] { serve("0123456789", 1000); }, 3,
       "Téléchargement incomplet : 10 octet(s) reçu(s) sur 1000 annoncé(s) par le serveur."},
      {"missing file", [this] { serve("", 0, 404); }, 3, ""},
      {"not a model",
       [this] {
         const std::string zip = model_zip({ArchiveMember::file("notes/readme.txt", "?")});
         serve(zip, zip.size());
       },
       1, VOSK_NOT_A_MODEL_TEXT},
      {"not an archive", [this] { serve("pas un zip", 10); }, 1, ""},
  };
  write_text(dir / "model" / "am" / "final.mdl", "ancien");
  std::size_t requests_before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's end report, which wait_done() would otherwise take for this one's.
    window.clear();
    c.prepare();
    make();
    api->listening_service().download_vosk_model("small");
    const Json done = wait_done();
    // Also stops on the null that wait_done() gives when there was not exactly one report.
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0], false);
    const std::string error = done[1].get<std::string>();
    EXPECT_FALSE(error.empty());
    if (!c.error_start.empty()) {
      EXPECT_EQ(error, c.error_start);
    }
    EXPECT_TRUE(logged(vosk_download_failed_text(error)));
    // The server's list grows across the cases: the totals 3, 6, 7 and 8 give 3, 3, 1 and 1.
    EXPECT_EQ(server.requests().size() - requests_before, c.requests);
    requests_before = server.requests().size();
    EXPECT_EQ(read_text(dir / "model" / "am" / "final.mdl"), "ancien");
    EXPECT_TRUE(no_temporaries());
  }
}

TEST_F(VoskModelTest, UnknownKeyStartsNothing) {
  make();
  // An unknown name, a null and a number must all get the same refusal, without an exception.
  for (const Json& key : {Json("medium"), Json(nullptr), Json(3)}) {
    EXPECT_EQ(api->listening_service().download_vosk_model(key),
              (Json{{"ok", false}, {"error", VOSK_MODEL_UNKNOWN_TEXT}}));
  }
  // A download started by mistake would have ended by then, so its request would show in the
  // checks below.
  api->listening_service().join_threads_for_tests();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(window.calls_of("voskDownloadProgress").empty());
}

}  // namespace
}  // namespace quorix::test
