// Big profiles through the controller: moves across the list, CSV out and back in, the key
// test after its countdown, and the first-run checklist.
#include <gmock/gmock.h>

#include "app/api_texts.h"
#include "app/dispatch_texts.h"
#include "support/json_file.h"
#include "tests/app/api_fixture.h"
#include "tests/app/input_api_fixture.h"

namespace quorix::test {
namespace {

namespace fs = std::filesystem;

// Each test starts with a new controller and five commands, at indexes 0 to 4: train
// d'atterrissage, scanner, poste combustion, mode quantique, bouclier. The tests address items by
// these indexes, and whatever they add goes to the end, from index 5 on.
class CommandTableTest : public ApiFixture {
 protected:
  void SetUp() override { make_api(); }
  // Gives one string per item, in list order. A title has no phrase, so its text appears behind a
  // # and stands apart from the commands.
  std::vector<std::string> phrases() const {
    std::vector<std::string> out;
    for (const Json& item : api->commands())
      out.push_back(item.value("phrase", "#" + item.value("text", std::string())));
    return out;
  }
};

TEST_F(CommandTableTest, AMoveAcrossTheListIsOneEditAndOneSave) {
  // Building the controller may already have flushed files, so only the growth from this count
  // belongs to the move.
  const std::size_t saves = file_sync.flushes().size();
  Json list = api->call("move_item_to", Json::array({4, 0})).value;
  EXPECT_EQ(list, api->commands());
  // The move is an insertion, not a swap: bouclier goes from 4 to 0, and the four items before it
  // each slip one place down in their old order.
  EXPECT_EQ(phrases(), (std::vector<std::string>{"bouclier", "train d'atterrissage", "scanner",
                                                 "poste combustion", "mode quantique"}));
  EXPECT_EQ(read_json_file(dir / "commands.json"), list);
  EXPECT_GT(file_sync.flushes().size(), saves);
  // A move that changes nothing saves nothing.
  const std::size_t after = file_sync.flushes().size();
  // Index 2 onto itself, then a target of 9 in a list that ends at 4. The target is not clamped to
  // the end: that would move item 0 and cause a save.
  api->command_list().move_item_to(2, 2);
  api->command_list().move_item_to(0, 9);
  EXPECT_EQ(file_sync.flushes().size(), after);
}

TEST_F(CommandTableTest, CsvGoesOutThroughTheSaveDialogAndComesBackAsAPreview) {
  api->command_list().add_title({"Armes"});
  // Hold, count and delay all differ from what a plain command gets (false, 1 and 0.1), so a
  // column lost on the way through the CSV would show in the comparison after the import.
  api->command_list().add_command({.phrase = "tir",
                                   .keys = "mouseleft",
                                   .hold = true,
                                   .repeat_count = 3,
                                   .repeat_delay_s = 0.25});
  const fs::path out = dir / "partage";
  // The answer must be queued before the call that opens the dialog. The chosen name has no
  // extension, and the export appends .csv to it.
  window.queue_dialog_answer(std::vector<std::string>{out.string()});
  Json exported = api->export_commands_csv();
  EXPECT_EQ(exported["ok"], true);
  EXPECT_EQ(exported["path"], out.string() + ".csv");
  // The list has seven items, but the title is not counted: five commands from the start plus
  // "tir".
  EXPECT_EQ(exported["count"], 6);
  ASSERT_EQ(window.dialog_requests().size(), 1u);
  EXPECT_EQ(window.dialog_requests()[0].file_types,
            std::vector<std::string>{"Fichiers CSV (*.csv)"});
  EXPECT_EQ(window.dialog_requests()[0].save_filename,
            "quorix_commandes_Défaut_20231114_221320.csv");
  EXPECT_EQ(log_lines().back(), (std::pair<std::string, std::string>{
                                    csv_exported_text(out.string() + ".csv", 6), "success"}));

  // Read back: the same items, nothing added until the player agrees.
  window.queue_dialog_answer(std::vector<std::string>{out.string() + ".csv"});
  // Taken before the import, to show below that a preview leaves the list in use as it was.
  const Json before = api->commands();
  Json preview = api->import_commands_csv();
  EXPECT_EQ(preview["ok"], true);
  // The same items, whatever the order of their keys.
  EXPECT_EQ(nlohmann::json::parse(preview["items"].dump()), nlohmann::json::parse(before.dump()));
  EXPECT_EQ(preview["commands"], 6);
  EXPECT_EQ(preview["sections"], 1);
  EXPECT_EQ(api->commands(), before);
  // The previewed items go back in as they came, and duplicates are kept: seven items become
  // fourteen, title included.
  Json list = api->call("append_items", Json::array({preview["items"]})).value;
  EXPECT_EQ(list.size(), 2 * before.size());

  // Cancelled dialogs, and a file that is not a list.
  window.queue_dialog_answer(std::nullopt);
  // A null error marks a cancelled dialog, which is no failure to report; a file that cannot be
  // used gives a text instead.
  EXPECT_EQ(api->import_commands_csv(), (Json{{"ok", false}, {"error", nullptr}}));
  // The first byte, 0xFF, can never occur in UTF-8, so the import fails on the encoding before any
  // row could count.
  write_text(dir / "photo.csv", "\xFF\xD8\xFF\xE0 pas du texte");
  window.queue_dialog_answer(std::vector<std::string>{(dir / "photo.csv").string()});
  EXPECT_THAT(api->import_commands_csv()["error"].get<std::string>(),
              ::testing::HasSubstr("UTF-8"));
}

TEST_F(CommandTableTest, TheKeyTestWaitsThreeSecondsThenPressesOnce) {
  clock.set_s(2000.0);
  // The call answers at once with the delay, while the countdown and the press happen on a worker.
  // The join below is what makes the recorded keys complete.
  Json r = api->call("test_command", Json::array({1})).value;  // scanner, v
  EXPECT_EQ(r, (Json{{"ok", true}, {"delay", 3.0}}));
  api->join_workers_for_tests();
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"down v", "up v"}));
  // The test itself never moves the clock on from 2000, so the three seconds come from the
  // worker's own wait.
  EXPECT_GE(clock.now_s(), 2003.0);
  EXPECT_EQ(log_lines().back().first, key_test_done_text("scanner", "v"));
  EXPECT_EQ(window.calls_of("commandTestDone"), std::vector<std::string>{"commandTestDone(1)"});
  // Not a run of the command: no cooldown started, no overlay line.
  EXPECT_FALSE(api->overlay().last_state().contains("lastCommand"));
  recorder.clear();
  // The key test has only just pressed v. Had it started the cooldown, this text would be blocked
  // and the recorder would stay empty.
  api->dispatch().handle_text("scanner");
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"down v", "up v"}));
}

// The title lands at index 5 and the bad command at 6. A refusal comes back in the answer itself,
// and no countdown may be left behind that presses something later.
TEST_F(CommandTableTest, TheKeyTestRefusesWhatItCannotPress) {
  api->command_list().add_title({"Divers"});
  api->command_list().add_command({.phrase = "inconnue", .keys = "ctrl+bidule"});
  EXPECT_EQ(api->dispatch().test_command(5)["error"], "Commande introuvable.");  // the title
  EXPECT_EQ(api->dispatch().test_command(99)["error"], KEY_TEST_NOT_FOUND_TEXT);
  // The message names only the part of the combination that is unknown, "bidule", and not the
  // whole "ctrl+bidule".
  EXPECT_THAT(api->dispatch().test_command(6)["error"].get<std::string>(),
              ::testing::StartsWith("Touche inconnue : « bidule »."));
  make_api(true, /*with_input=*/false);
  EXPECT_EQ(api->dispatch().test_command(1)["error"],
            "La simulation des touches n'est pas disponible : Le module simulation clavier est "
            "manquant.");
  // Waits for the workers first, so that a press from a countdown started by mistake would be in
  // the recorder by now.
  api->join_workers_for_tests();
  EXPECT_TRUE(recorder.names().empty());
}

// The countdowns sleep on a clock that moves only when the test moves it, so the replaced tests
// are still counting down when the next one comes.
class CommandTestCountdown : public InputApiFixture {
 protected:
  void SetUp() override { make_input_api(); }
};

// The test of item 2 replaces that of item 1, the cancel ends item 2, and only item 3 reaches its
// press.
TEST_F(CommandTestCountdown, ANewTestOrACancelReplacesTheOneCountingDown) {
  api->dispatch().test_command(1);
  api->dispatch().test_command(2);  // poste combustion, shift
  api->dispatch().cancel_command_test();
  api->dispatch().test_command(3);  // mode quantique, b
  ASSERT_TRUE(eventually([&] {
    // Each poll moves the clock half a second, so a three-second countdown needs at least six.
    // Waiting until no sleeper is left gives the replaced countdowns time to run out too; a key
    // they pressed would then be recorded.
    step_clock.advance_s(0.5);
    return recorder.names().size() >= 2 && step_clock.wait_for_no_sleeper(0.0);
  }));
  api->join_workers_for_tests();
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"down b", "up b"}));
}

// An entry is in one group at a time: "speech" leaves "later" when it is marked done. The unknown
// name "nope" is ignored, "hidden" is a flag set with a boolean, and null takes a mark away.
TEST_F(CommandTableTest, TheChecklistKeepsWhatThePlayerMarked) {
  const Json empty = {{"done", Json::array()}, {"later", Json::array()}, {"hidden", false}};
  EXPECT_EQ(api->maintenance().checklist_get(), empty);
  api->maintenance().checklist_mark("mic", "done");
  api->maintenance().checklist_mark("speech", "later");
  api->maintenance().checklist_mark("nope", "done");
  Json list = api->call("checklist_mark", Json::array({"speech", "done"})).value;
  EXPECT_EQ(list, (Json{{"done", {"mic", "speech"}}, {"later", Json::array()}, {"hidden", false}}));
  api->maintenance().checklist_mark("hidden", true);
  // A second controller over the same folder has only the file to go by, so this shows that the
  // marks were saved.
  make_api();
  EXPECT_EQ(api->maintenance().checklist_get()["hidden"], true);
  EXPECT_EQ(api->maintenance().checklist_get()["done"], (Json{"mic", "speech"}));
  api->maintenance().checklist_mark("mic", nullptr);
  EXPECT_EQ(api->maintenance().checklist_get()["done"], (Json{"speech"}));

  // A file that cannot be read is set aside at start-up, never written over.
  write_text(dir / "checklist.json", "{pas du json");
  make_api();
  EXPECT_EQ(api->maintenance().checklist_get(), empty);
  // The damaged file no longer has its old name, so a later save cannot replace it, and a notice
  // tells the player which file it was.
  EXPECT_FALSE(fs::exists(dir / "checklist.json"));
  EXPECT_THAT(api->data_notices().back(), ::testing::HasSubstr("« checklist.json »"));
}

}  // namespace
}  // namespace quorix::test
