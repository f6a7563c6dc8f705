/*
 * Follows file dialogs through DialogBroker from both ends. open returns an id; the page's side
 * answers that id with paths, an upload or a download, while wait gives the program's side the
 * resulting paths, or nothing after a cancel or a timeout. Uploads and downloads get folders
 * inside the one given to the broker, and the tests check when those folders disappear: on
 * failure, on expiry, at the next start and with the broker itself.
 */
#include "platform/browser/dialog_broker.h"

#include <gtest/gtest.h>

#include <future>

#include "tests/common/temp_dir.h"

namespace quorix::browser {
namespace {

// The order of the members matters: the broker is built from the folder and the clock, so it comes
// after them and is destroyed before them.
class DialogBrokerTest : public ::testing::Test {
 protected:
  test::TempDir temp_;
  FakeClock clock_;
  DialogBroker broker_{temp_ / "tmp", clock_, 900.0};
};

// Uploads of a run that crashed (up to hundreds of MB each) do not outlive the next start.
TEST(DialogBrokerStart, ClearsWhatAnEarlierRunLeftInItsFolder) {
  test::TempDir temp;
  test::write_text(temp / "tmp" / "0123abcd" / "archive.zip", "vieux");
  test::write_text(temp / "tmp" / "orphan.part", "x");
  // This file lies next to the broker's folder and must survive, which shows that the clearing
  // stays inside the folder given.
  test::write_text(temp / "beside.json", "{}");
  FakeClock clock;
  DialogBroker broker(temp / "tmp", clock, 900.0);
  EXPECT_TRUE(std::filesystem::is_empty(temp / "tmp"));
  EXPECT_EQ(test::read_text(temp / "beside.json"), "{}");
}

// A failed upload does not answer the dialog: end_upload with false removes the upload's folder
// and frees the id for another begin_upload. Only the upload ended with true becomes the answer
// that wait returns.
TEST_F(DialogBrokerTest, UploadCutShortLetsThePageTryAgain) {
  const std::string id = broker_.open("index.html", {DialogKind::Open, "", "", {}});
  std::filesystem::path target;
  ASSERT_EQ(broker_.begin_upload(id, "a.zip", target), AnswerResult::Accepted);
  std::filesystem::path second;
  EXPECT_EQ(broker_.begin_upload(id, "b.zip", second), AnswerResult::Refused);  // one at a time
  test::write_text(target, "half");
  broker_.end_upload(id, false);
  EXPECT_FALSE(std::filesystem::exists(target.parent_path()));
  ASSERT_EQ(broker_.begin_upload(id, "a.zip", target), AnswerResult::Accepted);
  test::write_text(target, "whole");
  broker_.end_upload(id, true);
  EXPECT_EQ(broker_.wait(id, 10.0), (std::vector<std::string>{target.string()}));
  EXPECT_EQ(test::read_text(target), "whole");
}

// The order of the steps is the point: wait gives up while the upload is open, and the upload then
// ends successfully with nobody left to take the file. The broker must delete it at that moment.
TEST_F(DialogBrokerTest, UploadThatOutlivesItsDialogLeavesNoFile) {
  const std::string id = broker_.open("index.html", {DialogKind::Open, "", "", {}});
  std::filesystem::path target;
  ASSERT_EQ(broker_.begin_upload(id, "a.zip", target), AnswerResult::Accepted);
  EXPECT_EQ(broker_.wait(id, 0.01), std::nullopt);  // the time is up mid-upload
  test::write_text(target, "late");
  broker_.end_upload(id, true);
  EXPECT_FALSE(std::filesystem::exists(target.parent_path()));
  EXPECT_EQ(broker_.kept_folder_count(), 0U);
}

TEST_F(DialogBrokerTest, CancellingAPageEndsOnlyItsDialogs) {
  const std::string panel = broker_.open("index.html", {DialogKind::Folder, "", "", {}});
  const std::string overlay = broker_.open("overlay.html", {DialogKind::Folder, "", "", {}});
  // wait blocks, so it runs on a second thread. The cancel may come before or after that wait
  // begins, and the result must be empty in both cases.
  auto panel_result = std::async(std::launch::async, [&] { return broker_.wait(panel, 10.0); });
  broker_.cancel_page("index.html");
  EXPECT_EQ(panel_result.get(), std::nullopt);
  EXPECT_EQ(broker_.answer_paths(overlay, std::vector<std::string>{"/x"}), AnswerResult::Accepted);
  EXPECT_EQ(broker_.wait(overlay, 10.0), (std::vector<std::string>{"/x"}));
  EXPECT_EQ(broker_.answer_paths(panel, std::nullopt), AnswerResult::UnknownId);
}

TEST_F(DialogBrokerTest, KeptFilesGoWhenTheirTimeIsUpOrWithTheBroker) {
  const std::string first = broker_.open("index.html", {DialogKind::Save, "", "a.zip", {}});
  ASSERT_EQ(broker_.answer_download(first), AnswerResult::Accepted);
  const auto first_path = broker_.wait(first, 1.0);
  ASSERT_TRUE(first_path);
  clock_.advance_s(600.0);
  const std::string second = broker_.open("index.html", {DialogKind::Save, "", "b.zip", {}});
  ASSERT_EQ(broker_.answer_download(second), AnswerResult::Accepted);
  const auto second_path = broker_.wait(second, 1.0);
  ASSERT_TRUE(second_path);
  test::write_text(first_path->front(), "1");
  test::write_text(second_path->front(), "2");
  // The clock now stands at 900 s. The first download dates from 0 s and has reached the limit of
  // 900 exactly, so it goes; the second dates from 600 s, is 300 s old and stays.
  clock_.advance_s(300.0);
  broker_.sweep_expired();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(first_path->front()).parent_path()));
  EXPECT_TRUE(std::filesystem::exists(second_path->front()));
  // A download that failed half-way can be asked for again.
  auto file = broker_.take_download(second);
  ASSERT_TRUE(file);
  // A download is handed out once: a second request gets nothing until return_download puts the
  // file back.
  EXPECT_FALSE(broker_.take_download(second));
  broker_.return_download(*file);
  EXPECT_TRUE(broker_.take_download(second));
}

TEST(DialogBrokerLifetime, RemovesEveryFolderItMadeWhenItGoes) {
  test::TempDir temp;
  FakeClock clock;
  std::filesystem::path folder;
  {
    // The inner block ends the broker's life before the checks, so the folder's path is kept
    // outside it.
    DialogBroker broker(temp / "tmp", clock, 900.0);
    const std::string id = broker.open("index.html", {DialogKind::Save, "", "a.zip", {}});
    ASSERT_EQ(broker.answer_download(id), AnswerResult::Accepted);
    folder = std::filesystem::path(broker.wait(id, 1.0)->front()).parent_path();
    test::write_text(folder / "a.zip", "x");
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(std::filesystem::exists(temp / "tmp"));  // the folder given is not ours to remove
}

}  // namespace
}  // namespace quorix::browser
