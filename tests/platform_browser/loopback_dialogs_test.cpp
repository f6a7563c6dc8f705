// File dialogs answered by the page: a typed folder, an uploaded file, a downloaded file.
#include <future>
#include <regex>

#include "support/clock.h"
#include "support/path_text.h"
#include "tests/common/eventually.h"
#include "tests/platform_browser/host_fixture.h"

namespace quorix::test {
namespace {

// Plays the page's part in a file dialog: a worker thread blocks in the window's dialog call while
// the test reads the dialog's description from the event stream and answers it over HTTP. The id
// in that description ties the later dialog, upload and download requests to the waiting call. A
// page has to be opened before a dialog begins, since the window and the stream are both needed.
// The fixture holds one pending result, so each dialog should be ended and its result collected
// before the next begins.
class LoopbackDialogTest : public LoopbackHostTest {
 protected:
  // Calling this again after stop() replaces the window and the stream with ones that belong to
  // the new host.
  void open_page(LoopbackHostOptions options = {}) {
    start(options);
    WindowOptions page;
    page.page = "index.html";
    window_ = host_->create_window(page, {});
    stream_ = std::make_unique<EventStreamClient>(port(), host_->token(), "index.html");
  }

  // Opens a dialog on a thread of its own (as a page call would) and returns the dialog's
  // description as the page receives it.
  Json begin(DialogRequest request) {
    // The request is captured by value because the thread outlives this function's parameter.
    // Assigning over a future whose dialog is still open would block, as dropping a std::async
    // future waits for its thread.
    result_ = std::async(std::launch::async,
                         [this, request] { return window_->create_file_dialog(request); });
    const auto script = stream_->next_event();
    const std::string prefix = "__quorixDialog(";
    // Strips the 15-character prefix and the closing parenthesis: the 18 characters of
    // __quorixDialog({}) leave substr(15, 2), which is {}. Anything else gives a null Json, which
    // the tests' is_object() checks catch.
    if (!script || script->rfind(prefix, 0) != 0 || script->back() != ')') return Json();
    return Json::parse(script->substr(prefix.size(), script->size() - prefix.size() - 1));
  }

  // Blocks until the dialog has ended, and can be called once per begin() because get() empties
  // the future. An empty optional means no file was chosen: a cancel, a time-out or a page that
  // went away.
  std::optional<std::vector<std::string>> result() { return result_.get(); }

  std::shared_ptr<WebViewWindow> window_;
  std::unique_ptr<EventStreamClient> stream_;
  std::future<std::optional<std::vector<std::string>>> result_;
};

TEST_F(LoopbackDialogTest, FolderDialogTakesTheTypedPath) {
  open_page();
  const Json shown = begin({DialogKind::Folder, "/home/pilote", "", {}});
  ASSERT_TRUE(shown.is_object());
  EXPECT_EQ(shown["kind"], "folder");
  EXPECT_EQ(shown["directory"], "/home/pilote");
  // Plain hex matters because the tests put the id unescaped into query strings, and it also names
  // the dialog's folder under tmp.
  EXPECT_TRUE(std::regex_match(shown["id"].get<std::string>(), std::regex("[0-9a-f]{32}")));
  int status = 0;
  EXPECT_EQ(
      post_json("/api/dialog", {{"id", shown["id"]}, {"paths", {"/jeux/modele"}}}, &status)["ok"],
      true);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(result(), (std::vector<std::string>{"/jeux/modele"}));
  // Answered once only.
  post_json("/api/dialog", {{"id", shown["id"]}, {"paths", {"/x"}}}, &status);
  EXPECT_EQ(status, 404);
}

TEST_F(LoopbackDialogTest, EachKindCanBeCancelled) {
  open_page();
  for (const DialogKind kind : {DialogKind::Folder, DialogKind::Open, DialogKind::Save}) {
    const Json shown = begin({kind, "", "export.zip", {"Archives ZIP (*.zip)"}});
    ASSERT_TRUE(shown.is_object());
    int status = 0;
    // A null "paths" is the cancel answer for all three kinds, including Open, which refuses a
    // real path.
    post_json("/api/dialog", {{"id", shown["id"]}, {"paths", nullptr}}, &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(result(), std::nullopt);
  }
}

TEST_F(LoopbackDialogTest, OpenDialogStoresTheUploadedFile) {
  open_page();
  const Json shown = begin({DialogKind::Open, "", "", {"Archives ZIP (*.zip)"}});
  EXPECT_EQ(shown["kind"], "open");
  EXPECT_EQ(shown["types"], Json{"Archives ZIP (*.zip)"});
  const std::string id = shown["id"];
  // The page cannot answer an open dialog with a path of its choosing.
  int status = 0;
  // The refusal must leave the dialog waiting, since the upload below is what answers it.
  post_json("/api/dialog", {{"id", id}, {"paths", {"/etc/shadow"}}}, &status);
  EXPECT_EQ(status, 400);
  std::string bytes = "PK\x03\x04";
  // The explicit length is needed: the literal starts with a zero byte, at which the plain
  // constructor would stop. Zero, 0xff and CR LF would also show up any text conversion on the way
  // to the disk.
  bytes += std::string("\0\xff\r\n", 4);
  bytes += std::string(300000, 'z');
  const HttpAnswer upload =
      post("/api/upload?id=" + id + "&name=..%2F..%2Fmon%20profil.zip", bytes);
  EXPECT_EQ(upload.status, 200) << upload.body;
  const auto paths = result();
  ASSERT_TRUE(paths);
  ASSERT_EQ(paths->size(), 1U);
  const std::filesystem::path stored = paths->front();
  // The name sent decodes to "../../mon profil.zip"; its last component is kept, so the file stays
  // inside the dialog's own folder.
  EXPECT_EQ(stored, temp_ / "tmp" / id / "mon profil.zip");
  EXPECT_EQ(read_text(stored), bytes);
  // The files the dialogs made go with the host.
  stop();
  EXPECT_FALSE(std::filesystem::exists(stored.parent_path()));
}

TEST_F(LoopbackDialogTest, UploadsAreBoundedAndOnlyForOpenDialogs) {
  LoopbackHostOptions options;
  options.upload_limit_bytes = 16;
  open_page(options);
  EXPECT_EQ(post("/api/upload?id=0123&name=a.zip", "x").status, 404);
  EXPECT_EQ(post("/api/upload?name=a.zip", "x").status, 404);
  const Json save = begin({DialogKind::Save, "", "a.zip", {}});
  // This id exists but belongs to a save dialog, hence 400 where the unknown and missing ids above
  // gave 404.
  EXPECT_EQ(post("/api/upload?id=" + save["id"].get<std::string>() + "&name=a.zip", "x").status,
            400);
  post_json("/api/dialog", {{"id", save["id"]}, {"paths", nullptr}});
  EXPECT_EQ(result(), std::nullopt);
  const Json open = begin({DialogKind::Open, "", "", {}});
  const std::string target = "/api/upload?id=" + open["id"].get<std::string>() + "&name=a.zip";
  // The limit is inclusive: 17 bytes are one too many for 16, and exactly 16 pass below.
  EXPECT_EQ(post(target, std::string(17, 'x')).status, 413);
  // Still waiting: a smaller file is taken.
  EXPECT_EQ(post(target, std::string(16, 'y')).status, 200);
  const auto paths = result();
  ASSERT_TRUE(paths);
  EXPECT_EQ(read_text(paths->front()), std::string(16, 'y'));
}

TEST_F(LoopbackDialogTest, SaveDialogHandsTheFileToTheBrowserOnce) {
  open_page();
  const Json shown = begin({DialogKind::Save, "", "../profil «1».zip", {"Archives ZIP (*.zip)"}});
  EXPECT_EQ(shown["kind"], "save");
  // The suggested name loses its "../" before the page sees it, and the same bare name ends the
  // path given to the caller.
  EXPECT_EQ(shown["filename"], "profil «1».zip");
  const std::string id = shown["id"];
  EXPECT_EQ(get_with_token("/api/download?id=" + id).status, 404);  // not answered yet
  int status = 0;
  post_json("/api/dialog", {{"id", id}, {"download", true}}, &status);
  EXPECT_EQ(status, 200);
  // The caller gets its path as soon as the page agrees to a download. It then writes the file
  // there, so the download stays 404 between this point and the write.
  const auto paths = result();
  ASSERT_TRUE(paths);
  const std::filesystem::path target = path_from_utf8(paths->front());
  EXPECT_EQ(target, temp_ / "tmp" / id / path_from_utf8("profil «1».zip"));
  // The player knows the file by its name in the browser, not by the host's folder.
  EXPECT_EQ(window_->describe_dialog_file(DialogKind::Save, paths->front()),
            "le téléchargement « profil «1».zip » de ton navigateur");
  EXPECT_EQ(window_->describe_dialog_file(DialogKind::Folder, "/jeux/modele"), "/jeux/modele");
  EXPECT_EQ(get_with_token("/api/download?id=" + id).status, 404);  // the file isn't written yet
  const std::string content = std::string(200000, 'q') + "fin";
  write_text(target, content);
  const HttpAnswer download = get_with_token("/api/download?id=" + id);
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.body, content);
  EXPECT_EQ(download.header("content-type"), "application/octet-stream");
  // The plain name replaces each non-ASCII byte with an underscore: « is the two bytes C2 AB,
  // hence two underscores. The second form carries the real name as percent-encoded UTF-8.
  EXPECT_EQ(
      download.header("content-disposition"),
      "attachment; filename=\"profil __1__.zip\"; filename*=UTF-8''profil%20%C2%AB1%C2%BB.zip");
  // Removed once the last byte has gone, which the client may see a moment before.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(target.parent_path()); }));
  EXPECT_EQ(get_with_token("/api/download?id=" + id).status, 404);
  EXPECT_EQ(get_with_token("/api/download?id=../../etc").status, 404);
  EXPECT_EQ(get_with_token("/api/download").status, 404);
}

TEST_F(LoopbackDialogTest, DialogExchangesShareOneConnection) {
  open_page();
  TestSocket socket(port());
  // All requests go through the one socket, and each answer is read whole before the next request
  // is sent. The event stream has a connection of its own.
  const auto send = [&](const std::string& method, const std::string& target,
                        const std::string& body) {
    socket.send(request_text(port(), method, target, {token_header()}, body));
    return socket.read_answer();
  };
  const Json save = begin({DialogKind::Save, "", "sortie.zip", {}});
  const std::string save_id = save["id"];
  EXPECT_EQ(send("POST", "/api/dialog", Json{{"id", save_id}, {"download", true}}.dump()).status,
            200);
  const auto saved = result();
  ASSERT_TRUE(saved);
  write_text(saved->front(), "contenu");
  const HttpAnswer download = send("GET", "/api/download?id=" + save_id, "");
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.body, "contenu");
  EXPECT_EQ(download.header("connection"), "keep-alive");
  const Json open = begin({DialogKind::Open, "", "", {}});
  const std::string bytes(100000, 'u');
  const HttpAnswer upload =
      send("POST", "/api/upload?id=" + open["id"].get<std::string>() + "&name=a.zip", bytes);
  EXPECT_EQ(upload.status, 200);
  EXPECT_EQ(upload.header("connection"), "keep-alive");
  const auto opened = result();
  ASSERT_TRUE(opened);
  EXPECT_EQ(read_text(opened->front()), bytes);
  // Shows that the upload's 100000 bytes were consumed exactly: any left over would be taken for
  // the start of this request.
  EXPECT_EQ(send("POST", "/api/call", R"({"method": "apres"})").status, 200);
}

TEST_F(LoopbackDialogTest, AnswersThatDoNotFitAreRefused) {
  open_page();
  int status = 0;
  // A well-formed answer to an unknown dialog is 404; the malformed ones below are 400.
  post_json("/api/dialog", {{"id", "feed"}, {"paths", nullptr}}, &status);
  EXPECT_EQ(status, 404);
  const Json shown = begin({DialogKind::Folder, "", "", {}});
  const std::string id = shown["id"];
  // The id is missing, then not a string; then the answer is missing, not a list, holds a
  // non-string, holds an empty path, or does not suit the kind. None of these may end the dialog,
  // because the good answer after the loop must still reach it.
  const Json refused[] = {
      Json{{"paths", {"/x"}}},
      Json{{"id", 5}, {"paths", {"/x"}}},
      Json{{"id", id}},
      Json{{"id", id}, {"paths", "/x"}},
      Json{{"id", id}, {"paths", {1}}},
      Json{{"id", id}, {"paths", {""}}},
      Json{{"id", id}, {"download", true}},  // a folder dialog downloads nothing
  };
  for (const Json& body : refused) {
    post_json("/api/dialog", body, &status);
    EXPECT_EQ(status, 400) << body.dump();
  }
  EXPECT_EQ(post("/api/dialog", "{").status, 400);
  post_json("/api/dialog", {{"id", id}, {"paths", {"/ok"}}}, &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(result(), (std::vector<std::string>{"/ok"}));
}

TEST_F(LoopbackDialogTest, NoPageMeansNoDialogAndSaysWhy) {
  start();
  WindowOptions page;
  page.page = "index.html";
  const auto window = host_->create_window(page, {});
  // Called on the test's own thread, as no stream is open to answer it: the call has to return by
  // itself. Its empty result looks just like a cancel, which is why file_dialog() is checked for
  // the reason as well.
  EXPECT_EQ(window->create_file_dialog({DialogKind::Folder, "", "", {}}), std::nullopt);
  // Not a cancel: the caller can tell the player why nothing opened.
  const DialogOutcome outcome = window->file_dialog({DialogKind::Folder, "", "", {}});
  EXPECT_FALSE(outcome.paths);
  EXPECT_EQ(outcome.error,
            "aucune page du panneau n'est ouverte dans le navigateur pour afficher la boîte de "
            "dialogue");
}

TEST_F(LoopbackDialogTest, DialogEndsWhenThePageGoesOrTimeRunsOut) {
  LoopbackHostOptions options;
  options.dialog_timeout_s = 0.3;
  open_page(options);
  const Json timed_out = begin({DialogKind::Folder, "", "", {}});
  // Collecting the result first makes sure the dialog has expired before the late answer is
  // posted.
  EXPECT_EQ(result(), std::nullopt);
  int status = 0;
  post_json("/api/dialog", {{"id", timed_out["id"]}, {"paths", {"/late"}}}, &status);
  EXPECT_EQ(status, 404);

  stop();
  // With ten minutes allowed, a prompt end of the dialog can come from the closed stream and not
  // from the time-out.
  options.dialog_timeout_s = 600.0;
  open_page(options);
  begin({DialogKind::Folder, "", "", {}});
  stream_.reset();  // the page is closed: nobody will answer
  EXPECT_EQ(result(), std::nullopt);
}

TEST_F(LoopbackDialogTest, FilesNotDownloadedExpire) {
  FakeClock clock;
  LoopbackHostOptions options;
  options.clock = &clock;
  options.keep_files_s = 900.0;
  open_page(options);
  const Json shown = begin({DialogKind::Save, "", "export.zip", {}});
  post_json("/api/dialog", {{"id", shown["id"]}, {"download", true}});
  const auto paths = result();
  ASSERT_TRUE(paths);
  write_text(paths->front(), "data");
  const std::filesystem::path folder = std::filesystem::path(paths->front()).parent_path();
  // One second short of the 900 allowed, so the sweep must spare the folder; the 2 seconds added
  // later make 901 and it must go.
  clock.advance_s(899.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the loop's sweep has run
  EXPECT_TRUE(std::filesystem::exists(folder));
  clock.advance_s(2.0);
  // Expiry follows the fake clock, but the sweep runs on the host's loop in real time, so the
  // removal has to be waited for.
  EXPECT_TRUE(test::eventually([&] { return !std::filesystem::exists(folder); }));
  EXPECT_EQ(get_with_token("/api/download?id=" + shown["id"].get<std::string>()).status, 404);
  stop();  // the host's loop reads the clock: it ends before the clock does
}

}  // namespace
}  // namespace quorix::test
