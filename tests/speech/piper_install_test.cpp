// Installing the engine from a release served on the loopback interface, and the voices.
#include "speech/piper_install.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "assistant/ai_config.h"
#include "maintenance/download.h"
#include "maintenance/sha256.h"
#include "native_backends.h"
#include "platform/platform_texts.h"
#include "platform/test/recording_process.h"
#include "speech/piper_command.h"
#include "speech/speech_texts.h"
#include "speech/speech_worker.h"
#include "tests/common/temp_dir.h"
#include "tests/maintenance/archive_builder.h"
#include "tests/platform/loopback_http_server.h"

namespace quorix::speech {
namespace {

namespace fs = std::filesystem;
using test::ArchiveMember;

// The name holds both the system and the architecture, so the chooser prefers it to the unmarked
// Linux archive beside it. It is also a name in the program's pinned table, which matters whenever
// the listing gives no digest.
const std::string ASSET = "piper_linux_x86_64.tar.gz";
// The engine's file name on this system, which the installer looks for in the archive.
const std::string ENGINE = std::string(piper_exe_name());
const std::string TOM = "fr_FR-tom-medium";
// The id is split up to make the path: fr_FR-tom-medium gives fr/fr_FR/tom/medium, then the whole
// id again. Tests add ".onnx" for the model and ".onnx.json" for its configuration.
const std::string TOM_PATH =
    "/rhasspy/piper-voices/resolve/main/fr/fr_FR/tom/medium/fr_FR-tom-medium";

// The release query and the files, as the test sets them.
class ReleaseServer {
 public:
  // Any path that was not set answers 404, which is how tests make one file of a download fail.
  // The body is copied under the lock and sent after its release, so serve() never waits for a
  // transfer.
  ReleaseServer()
      : server_([this](const test::ReceivedRequest& request, test::LoopbackConnection& connection) {
          std::string body;
          bool found = false;
          {
            std::lock_guard lock(mutex_);
            auto it = files_.find(request.target);
            if (it != files_.end()) {
              found = true;
              body = it->second;
            }
          }
          connection.send(found ? test::http_answer(200, {}, body)
                                : test::http_answer(404, {}, "Not Found"));
        }) {}

  // A second call for the same path replaces the body, so a test can change the release between
  // two installs.
  void serve(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(body);
  }
  // A latest-release answer shaped like the engine's real one (release 2023.11.14-2: every
  // asset carries `"digest": null`, its size and the usual fields), with a Windows archive, a
  // Linux archive without an architecture marker, and the archive to choose, whose digest is
  // `digest` when given.
  void release_with(const std::string& archive, std::optional<std::string> digest) {
    Json release = {{"url", url("/repos/rhasspy/piper/releases/131245470")},
                    {"tag_name", "2023.11.14-2"},
                    {"name", "2023.11.14-2"},
                    {"draft", false},
                    {"prerelease", false},
                    {"published_at", "2023-11-14T16:21:51Z"},
                    {"assets",
                     {asset("piper_windows_amd64.zip", "/download/win.zip", 22477236, nullptr),
                      asset("piper_linux.tar.gz", "/download/noarch.tar.gz", 1000, nullptr),
                      asset(ASSET, "/download/" + ASSET, archive.size(),
                            digest ? Json(*digest) : Json(nullptr))}}};
    serve(std::string(PIPER_LATEST_RELEASE_PATH), release.dump());
    serve("/download/" + ASSET, archive);
  }
  // The digest is a Json so that nullptr writes a key that is present but null, as in the real
  // listing. The size also serves as the asset's id.
  Json asset(const std::string& name, const std::string& path, std::size_t size,
             Json digest) const {
    return {{"url", url("/repos/rhasspy/piper/releases/assets/" + std::to_string(size))},
            {"id", size},
            {"name", name},
            {"label", ""},
            {"uploader", {{"login", "synesthesiam"}, {"type", "User"}}},
            {"content_type", name.ends_with(".zip") ? "application/zip" : "application/gzip"},
            {"state", "uploaded"},
            {"size", size},
            {"digest", std::move(digest)},
            {"download_count", 180442},
            {"created_at", "2023-11-14T16:23:03Z"},
            {"updated_at", "2023-11-14T16:23:05Z"},
            {"browser_download_url", url(path)}};
  }
  std::string url(const std::string& path) const { return server_.url(path); }
  // The base address without a path; the fixture gives it to the installer both as release host
  // and as voices host.
  std::string host() const { return server_.url(""); }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& request : server_.requests()) out.push_back(request.target);
    return out;
  }
  std::vector<test::ReceivedRequest> requests() const { return server_.requests(); }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  // Declared last on purpose: its handler uses the mutex and the map through `this`, so they must
  // be built before it and destroyed after it.
  test::LoopbackHttpServer server_;
};

// The builder writes to a file, so the archive goes through a temporary folder and comes back as
// bytes that can be served and hashed.
std::string archive_bytes(const std::vector<ArchiveMember>& members) {
  test::TempDir dir;
  test::write_archive(dir / "a.tar.gz", members);
  return test::read_text(dir / "a.tar.gz");
}

// Each member backs a check of the install test: a file outside the engine's folder that must not
// be kept, the executable mode, a library reached through a symbolic link, and a file in a nested
// folder.
std::string good_archive() {
  return archive_bytes(
      {ArchiveMember::file("README.md", "lisez-moi"), ArchiveMember::folder("piper/"),
       ArchiveMember::file("piper/" + ENGINE, "#!engine", 0755),
       ArchiveMember::file("piper/libpiper_phonemize.so.1.2.0", "lib"),
       ArchiveMember::symlink("piper/libpiper_phonemize.so.1", "libpiper_phonemize.so.1.2.0"),
       ArchiveMember::file("piper/espeak-ng-data/fr_dict", "dict")});
}

// The form the listing uses for a digest: the algorithm, a colon, then the hex digits.
std::string sha256_field(const std::string& bytes) {
  return "sha256:" + maintenance::sha256_hex(bytes);
}

// One call made to the page. Tests compare the function's name and, through push_texts, its last
// argument.
struct Push {
  std::string function;
  std::vector<Json> args;
};

class PiperInstallTest : public ::testing::Test {
 protected:
  // Here `{}` is an absent optional, not an empty table, so the installer keeps the program's own
  // pinned digests. To have no pins at all, a test must pass an empty vector.
  PiperInstallTest() { make_installer({}); }

  // `known` replaces the program's table of pinned assets; nothing keeps it.
  void make_installer(std::optional<std::vector<KnownPiperDigest>> known) {
    // The previous installer is destroyed before its successor is built, so two of them never work
    // on the same folder and the same recorded lists.
    installer_.reset();
    PiperInstallerConfig config;
    config.base_dir = dir_.path();
    config.release_api_host = server_.host();
    config.voices_host = server_.host();
    // Fixed, so that the same asset is chosen whatever system runs the tests. ENGINE, on the other
    // hand, follows the system the test runs on.
    config.platform = PiperAssetPlatform::Linux;
    if (known) config.known_digests = std::move(*known);
    PiperInstallerCallbacks callbacks;
    // The callbacks lock because the installer works on threads of its own. The kind is put in
    // front of the line, so expected entries read "success: ..." or "error: ...".
    callbacks.log = [this](const std::string& line, std::string_view kind) {
      std::lock_guard lock(mutex_);
      log_.push_back(std::string(kind) + ": " + line);
    };
    callbacks.push = [this](std::string_view function, const std::vector<Json>& args) {
      std::lock_guard lock(mutex_);
      pushes_.push_back({std::string(function), args});
    };
    callbacks.voice_deleted = [this](const std::string& id) {
      std::lock_guard lock(mutex_);
      deleted_.push_back(id);
    };
    installer_ = std::make_unique<PiperInstaller>(config, http_, clock_, callbacks);
  }

  // An engine already there, with a downloaded voice.
  void existing_install() {
    // The contents differ from those in good_archive(), so reading the engine back tells whether
    // it was replaced or left alone.
    test::write_text(piper_exe_path(dir_.path()), "old engine");
    test::write_text(piper_voices_dir(dir_.path()) / (TOM + ".onnx"), "old voice");
    test::write_text(piper_voices_dir(dir_.path()) / (TOM + ".onnx.json"), "{}");
  }

  // piper_install() answers ok as soon as the work is accepted, even for an install that is
  // refused later. The outcome comes as the last push, so the workers are joined before it is
  // read; no push at all counts as failure.
  bool install() {
    EXPECT_EQ(installer_->piper_install(), Json({{"ok", true}}));
    installer_->join_workers_for_tests();
    std::lock_guard lock(mutex_);
    return !pushes_.empty() && pushes_.back().function == "piperInstallDone" &&
           pushes_.back().args == std::vector<Json>{true};
  }
  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  // A pushed text as the page receives it.
  static std::string json_text(const std::string& text) { return Json(text).dump(); }
  // Arguments are dumped as JSON: a text keeps its quotes and must be compared with json_text(),
  // while a boolean reads "true" or "false".
  std::vector<std::string> push_texts(const std::string& function) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& push : pushes_) {
      if (push.function == function) out.push_back(push.args.back().dump());
    }
    return out;
  }
  // What is in the base folder besides the engine's folder: temporary files must be gone.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      if (entry.path().filename() != "piper") names.push_back(entry.path().filename().string());
    }
    return names;
  }
  // Needs existing_install() beforehand, and an empty log and push list, since both are compared
  // whole. A failed ASSERT here leaves only this helper, not the calling test.
  void expect_refused(const std::string& error) {
    ASSERT_FALSE(install());
    EXPECT_EQ(log(), std::vector<std::string>{"error: " + piper_install_failed_text(error)});
    EXPECT_EQ(push_texts("piperInstallDone"), std::vector<std::string>{"false"});
    // The engine in place is untouched.
    EXPECT_EQ(test::read_text(piper_exe_path(dir_.path())), "old engine");
    // The voices stay as well: they are emptied by a successful install only.
    EXPECT_TRUE(fs::exists(piper_voices_dir(dir_.path()) / (TOM + ".onnx")));
    EXPECT_TRUE(leftovers().empty());
  }

  test::TempDir dir_;
  ReleaseServer server_;
  test::NativeHttpClient http_;
  FakeClock clock_;
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<Push> pushes_;
  std::vector<std::string> deleted_;
  // Declared last, so it is destroyed first, while the HTTP client, the clock, the mutex and the
  // lists its callbacks write to still exist.
  std::unique_ptr<PiperInstaller> installer_;
};

TEST(PiperAssetChoice, FirstAssetThatFitsThePlatform) {
  auto release = [](std::vector<std::pair<std::string, std::string>> assets) {
    Json list = Json::array();
    for (auto& [name, digest] : assets) {
      Json asset = {{"name", name}, {"browser_download_url", "https://x/" + name}};
      // An empty digest leaves the key out altogether, whereas release_with() writes it as null;
      // both forms have to be handled.
      if (!digest.empty()) asset["digest"] = digest;
      list.push_back(asset);
    }
    return Json{{"assets", list}};
  };
  // 64 digits, the length of a SHA-256, so that in the "sha512:" case below the prefix alone is
  // the reason for falling back to the table.
  const std::string hex(64, 'a');
  // `chosen` is empty when no asset may be picked.
  struct Case {
    std::vector<std::pair<std::string, std::string>> assets;
    PiperAssetPlatform platform;
    std::optional<std::string> chosen;
  };
  // In the first case the unmarked and the aarch64 archives are passed over, and the third matches
  // in spite of its capitals, its name returned as spelled. The next two show that Linux wants a
  // .tar.gz and Windows a .zip with an architecture marker. When two assets fit, as with x64 and
  // amd64, the first in the list wins.
  const std::vector<Case> cases = {
      {{{"piper_linux.tar.gz", ""},
        {"piper_linux_aarch64.tar.gz", ""},
        {"Piper_Linux_X86_64.tar.gz", ""}},
       PiperAssetPlatform::Linux,
       "Piper_Linux_X86_64.tar.gz"},
      {{{"piper_linux_amd64.zip", ""}, {"piper_linux_amd64.tar.gz", ""}},
       PiperAssetPlatform::Linux,
       "piper_linux_amd64.tar.gz"},
      {{{"piper_windows.zip", ""}, {"piper_windows_amd64.tar.gz", ""}},
       PiperAssetPlatform::Windows,
       std::nullopt},
      {{{"piper_windows_x64.zip", ""}, {"piper_windows_amd64.zip", ""}},
       PiperAssetPlatform::Windows,
       "piper_windows_x64.zip"},
      {{{"piper_linux_x86_64.tar.gz", ""}}, PiperAssetPlatform::Windows, std::nullopt},
      {{}, PiperAssetPlatform::Linux, std::nullopt},
  };
  for (const Case& c : cases) {
    auto asset = choose_piper_asset(release(c.assets), c.platform);
    EXPECT_EQ(asset ? std::optional(asset->name) : std::nullopt, c.chosen);
  }
  // An answer without "assets", or one that is not even an object, gives no asset instead of an
  // exception.
  EXPECT_FALSE(choose_piper_asset(Json{{"message", "Not Found"}}, PiperAssetPlatform::Linux));
  EXPECT_FALSE(choose_piper_asset(Json("texte"), PiperAssetPlatform::Linux));

  // The digest: the asset's own "sha256:" field (any case), else the table, else nothing.
  const std::vector<KnownPiperDigest> known = {
      {"piper_linux_x86_64.tar.gz", std::string(64, 'B'), 42}};
  auto digest_of = [&](const std::string& field) {
    return expected_piper_digest(
        *choose_piper_asset(release({{"piper_linux_x86_64.tar.gz", field}}),
                            PiperAssetPlatform::Linux),
        known);
  };
  // The table entry is written with 'B' and expected with 'b': digests are lowered before use. Its
  // size, 42, comes along, while a digest from the listing brings no size to check.
  const ExpectedPiperArchive from_table{std::string(64, 'b'), 42};
  EXPECT_EQ(digest_of("SHA256:" + std::string(64, 'C')),
            (ExpectedPiperArchive{std::string(64, 'c'), std::nullopt}));
  EXPECT_EQ(digest_of(""), from_table);
  EXPECT_EQ(digest_of("sha512:" + hex), from_table);
  EXPECT_EQ(digest_of("sha256:tooshort"), from_table);
  // Neither a digest of its own nor an entry under its name: nothing to check against, so no
  // expectation is returned.
  EXPECT_EQ(expected_piper_digest(PiperAsset{"other.tar.gz", "u", std::nullopt}, known),
            std::nullopt);
}

TEST_F(PiperInstallTest, InstallsTheEngineFolderAndEmptiesTheVoices) {
  existing_install();
  const std::string archive = good_archive();
  server_.release_with(archive, sha256_field(archive));
  ASSERT_TRUE(install()) << (log().empty() ? "" : log()[0]);

  const fs::path engine = piper_exe_path(dir_.path());
  EXPECT_EQ(test::read_text(engine), "#!engine");
  // The mode 0755 stored in the archive has to survive unpacking, otherwise the engine could not
  // be started.
  EXPECT_NE(fs::status(engine).permissions() & fs::perms::owner_exec, fs::perms::none);
  // Read through the symbolic link, so this proves that the link was made and leads to the
  // versioned library.
  EXPECT_EQ(test::read_text(piper_dir(dir_.path()) / "libpiper_phonemize.so.1"), "lib");
  EXPECT_EQ(test::read_text(piper_dir(dir_.path()) / "espeak-ng-data" / "fr_dict"), "dict");
  // Files of the archive outside the engine's folder are not kept; the voices are gone.
  EXPECT_FALSE(fs::exists(dir_ / "README.md"));
  EXPECT_TRUE(fs::is_directory(piper_voices_dir(dir_.path())));
  EXPECT_TRUE(fs::is_empty(piper_voices_dir(dir_.path())));
  EXPECT_TRUE(leftovers().empty());

  EXPECT_EQ(log(), std::vector<std::string>{"success: " + std::string(PIPER_INSTALLED_LOG_TEXT)});
  const auto progress = push_texts("piperInstallProgress");
  ASSERT_GE(progress.size(), 4u);
  EXPECT_EQ(progress.front(), json_text(PIPER_LOOKING_FOR_RELEASE_TEXT));
  EXPECT_EQ(progress[1], json_text(PIPER_DOWNLOADING_TEXT));
  // The archive is small: both its sizes round to 0 Mo.
  EXPECT_EQ(progress[2], json_text(maintenance::download_progress_text(0, 0)));
  // The number of download reports in between is not fixed, so the closing texts are counted from
  // the end.
  EXPECT_EQ(progress[progress.size() - 2], json_text(PIPER_EXTRACTING_TEXT));
  EXPECT_EQ(progress.back(), json_text(PIPER_INSTALLED_PROGRESS_TEXT));
  const auto requests = server_.requests();
  // The release query and one archive: the Windows and the unmarked Linux assets of the listing
  // are never fetched.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, PIPER_LATEST_RELEASE_PATH);
  EXPECT_EQ(find_header(requests[0].headers, "User-Agent"), "Mozilla/5.0");
  EXPECT_EQ(requests[1].target, "/download/" + ASSET);

  const Json status = installer_->piper_get_status();
  EXPECT_EQ(status["engineInstalled"], true);
  // The list is the whole catalogue, with a flag for each voice, so its length does not depend on
  // what is downloaded.
  ASSERT_EQ(status["voices"].size(), 6u);
  EXPECT_EQ(status["voices"][0]["id"], "fr_FR-siwis-medium");
  for (const Json& voice : status["voices"]) EXPECT_EQ(voice["installed"], false);

  // A configured voice now fails with the not-downloaded message.
  RecordingProcessRunner processes;
  std::vector<std::string> lines;
  SpeechWorkerConfig worker_config;
  worker_config.base_dir = dir_.path();
  // The settings name the voice whose files the install has just removed, so the worker has to
  // report it missing instead of speaking.
  SpeechWorker worker(
      worker_config, processes, clock_,
      [] {
        return SpeechSettings{TOM, 1.0, 0.667, false};
      },
      [&](const std::string& line, std::string_view) { lines.push_back(line); });
  worker.start();
  worker._speak("Bonjour");
  // `lines` has no lock: it may be read only once the worker says it is idle.
  ASSERT_TRUE(worker.wait_until_idle(30.0));
  EXPECT_EQ(lines, std::vector<std::string>{
                       speech_off_log_line(piper_error_voice_missing("fr_FR-tom-medium"))});
}

TEST_F(PiperInstallTest, ADigestMismatchIsRefused) {
  existing_install();
  const std::string archive = good_archive();
  // The digest belongs to the same bytes plus one "x". ASSET is pinned too, yet the refusal speaks
  // of the digest and not of the pinned size: the listing's digest takes precedence.
  server_.release_with(archive, sha256_field(archive + "x"));
  expect_refused(piper_wrong_digest_text(ASSET));
}

TEST_F(PiperInstallTest, WithoutAnyDigestNothingIsDownloaded) {
  // An empty table rather than an absent one; the program's pins would otherwise provide a digest
  // for ASSET.
  make_installer(std::vector<KnownPiperDigest>{});
  existing_install();
  const std::string archive = good_archive();
  server_.release_with(archive, std::nullopt);
  expect_refused(piper_no_digest_text(ASSET));
  // Only the release query was made: an archive that could not be checked is not even requested.
  EXPECT_EQ(server_.targets(), std::vector<std::string>{std::string(PIPER_LATEST_RELEASE_PATH)});
}

TEST_F(PiperInstallTest, AListingWithoutDigestsIsCheckedAgainstThePinnedTable) {
  existing_install();
  const std::string archive = good_archive();
  server_.release_with(archive, std::nullopt);
  const std::string digest = maintenance::sha256_hex(archive);
  // A copy of the program's table with one entry changed, so the other entries are still there and
  // the right one has to be found by name.
  std::vector<KnownPiperDigest> table = pinned_piper_assets();
  // The archive the test made stands in for the real one, whose bytes are not here.
  for (KnownPiperDigest& entry : table) {
    if (entry.asset_name == ASSET) entry = {ASSET, digest, archive.size()};
  }
  make_installer(table);
  ASSERT_TRUE(install()) << log()[0];
  EXPECT_EQ(test::read_text(piper_exe_path(dir_.path())), "#!engine");

  // The right digest with another size, and the right size with another digest: refused.
  struct Case {
    KnownPiperDigest entry;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{ASSET, digest, archive.size() + 1},
       piper_wrong_size_text(ASSET, archive.size(), archive.size() + 1)},
      {{ASSET, std::string(64, '0'), archive.size()}, piper_wrong_digest_text(ASSET)},
  };
  for (const Case& c : cases) {
    // The install before the loop replaced the engine and emptied the voices; this puts back the
    // state expect_refused() looks for.
    existing_install();
    make_installer(std::vector<KnownPiperDigest>{c.entry});
    {
      // The inner block matters: install() and log() take the same mutex, which is not recursive,
      // so the lock must be gone before the next call.
      std::lock_guard lock(mutex_);
      log_.clear();
      pushes_.clear();
    }
    expect_refused(c.error);
  }
}

TEST_F(PiperInstallTest, TheProgramPinsTheRealAssetsOfTheLastRelease) {
  const std::vector<KnownPiperDigest> expected = {
      {"piper_linux_x86_64.tar.gz",
       "a50cb45f355b7af1f6d758c1b360717877ba0a398cc8cbe6d2a7a3a26e225992", 26460462},
      {"piper_windows_amd64.zip",
       "f3c58906402b24f3a96d92145f58acba6d86c9b5db896d207f78dc80811efcea", 22477236}};
  // Checked first, because the loop below indexes both tables with the same counter.
  ASSERT_EQ(pinned_piper_assets().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(pinned_piper_assets()[i].asset_name, expected[i].asset_name);
    EXPECT_EQ(pinned_piper_assets()[i].sha256_hex, expected[i].sha256_hex);
    EXPECT_EQ(pinned_piper_assets()[i].size_bytes, expected[i].size_bytes);
  }
  // With the program's own table the real listing's archive is fetched and checked: a stand-in
  // for it is refused by its size before anything is unpacked.
  existing_install();
  const std::string archive = good_archive();
  server_.release_with(archive, std::nullopt);
  // The listing reports the small archive's true size, so this refusal can come only from the
  // pinned 26460462.
  expect_refused(piper_wrong_size_text(ASSET, archive.size(), 26460462));
  EXPECT_EQ(server_.targets(), (std::vector<std::string>{std::string(PIPER_LATEST_RELEASE_PATH),
                                                         "/download/" + ASSET}));
}

TEST_F(PiperInstallTest, HostileArchivesAreRefusedAndWriteNothingOutside) {
  existing_install();
  // The first two cases put a good engine before the bad member, so a refusal halfway must not
  // leave that engine installed. In the third, "piper" is a link to "..", and the engine would be
  // written through it, outside the folder.
  const std::vector<std::pair<std::string, std::vector<ArchiveMember>>> cases = {
      {"parent step",
       {ArchiveMember::file("piper/" + ENGINE, "x", 0755),
        ArchiveMember::file("../evil.txt", "x")}},
      {"absolute",
       {ArchiveMember::file("piper/" + ENGINE, "x", 0755),
        ArchiveMember::file("/tmp/quorix-piper-evil.txt", "x")}},
      {"link out",
       {ArchiveMember::symlink("piper", ".."), ArchiveMember::file("piper/" + ENGINE, "x", 0755)}},
  };
  for (const auto& [label, members] : cases) {
    SCOPED_TRACE(label);
    {
      std::lock_guard lock(mutex_);
      log_.clear();
      pushes_.clear();
    }
    const std::string archive = archive_bytes(members);
    // The digest is the right one, so the archive passes that check and the refusal has to come
    // from its members.
    server_.release_with(archive, sha256_field(archive));
    ASSERT_FALSE(install());
    ASSERT_EQ(log().size(), 1u);
    // The rest of the message depends on the case, so only its common beginning is looked for.
    EXPECT_NE(log()[0].find(piper_install_failed_text("Archive refusée")), std::string::npos)
        << log()[0];
    EXPECT_EQ(test::read_text(piper_exe_path(dir_.path())), "old engine");
    EXPECT_TRUE(leftovers().empty());
    // leftovers() sees only the base folder; a ".." step taken from there would land in its
    // parent.
    EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "evil.txt"));
    EXPECT_FALSE(fs::exists("/tmp/quorix-piper-evil.txt"));
  }
}

TEST_F(PiperInstallTest, NoFittingAssetOrNoEngineInTheArchive) {
  // Once is enough for the three refusals below, since each must leave the engine and the voice in
  // place.
  existing_install();
  server_.serve(std::string(PIPER_LATEST_RELEASE_PATH),
                R"({"assets": [{"name": "piper_linux.tar.gz", "browser_download_url": "x"}]})");
  expect_refused(piper_no_asset_text("Linux"));
  {
    std::lock_guard lock(mutex_);
    log_.clear();
    pushes_.clear();
  }
  // The digest fits again, so what fails is the search for the engine's file name, although the
  // archive does hold an executable.
  const std::string archive = archive_bytes({ArchiveMember::file("bin/other", "x", 0755)});
  server_.release_with(archive, sha256_field(archive));
  expect_refused(piper_engine_not_in_archive_text(ENGINE));
  {
    std::lock_guard lock(mutex_);
    log_.clear();
    pushes_.clear();
  }
  // The server still answers 200 here, so it is the body, which is not JSON, that has to be
  // refused.
  server_.serve(std::string(PIPER_LATEST_RELEASE_PATH), "<html>rate limited</html>");
  expect_refused(PIPER_RELEASE_UNREADABLE_TEXT);
}

TEST_F(PiperInstallTest, VoiceDownloadAndItsRefusals) {
  // The id is looked up before the engine: an unknown voice gets its own error even though no
  // engine is there, and a known one is then told to install the engine first. Both come back
  // directly, without a worker.
  EXPECT_EQ(installer_->piper_download_voice(" inconnue "),
            Json({{"ok", false}, {"error", PIPER_ERROR_UNKNOWN_VOICE}}));
  EXPECT_EQ(installer_->piper_download_voice(TOM),
            Json({{"ok", false}, {"error", PIPER_ERROR_ENGINE_FIRST}}));
  test::write_text(piper_exe_path(dir_.path()), "engine");
  // 3 << 20 is 3145728 bytes, enough for the progress text to show a size other than zero.
  server_.serve(TOM_PATH + ".onnx", std::string(3 << 20, 'm'));
  server_.serve(TOM_PATH + ".onnx.json", "{\"audio\": {}}");
  // The spaces around the id are trimmed, and the files below are saved under the trimmed name.
  EXPECT_EQ(installer_->piper_download_voice(" " + TOM + " "), Json({{"ok", true}}));
  installer_->join_workers_for_tests();

  const fs::path model = piper_voices_dir(dir_.path()) / (TOM + ".onnx");
  EXPECT_EQ(fs::file_size(model), 3u << 20);
  EXPECT_EQ(test::read_text(model.string() + ".json"), "{\"audio\": {}}");
  EXPECT_EQ(log(), std::vector<std::string>{
                       "success: " + voice_downloaded_text("Tom — voix masculine, ton neutre")});
  const auto progress = push_texts("piperVoiceProgress");
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front(), json_text(voice_file_downloading_text(TOM + ".onnx")));
  // The model's last report has both sizes equal. The configuration, fetched after it, adds only
  // its starting text, which is therefore the final entry.
  EXPECT_EQ(progress[progress.size() - 2],
            json_text(maintenance::download_progress_text(3u << 20, 3u << 20)));
  EXPECT_EQ(progress.back(), json_text(voice_file_downloading_text(TOM + ".onnx.json")));
  EXPECT_EQ(push_texts("piperVoiceDone"), std::vector<std::string>{"true"});
  const Json status = installer_->piper_get_status();
  // The voice keeps its place in the catalogue; downloading it changes the flag, not the order.
  EXPECT_EQ(status["voices"][2]["id"], TOM);
  EXPECT_EQ(status["voices"][2]["installed"], true);
}

TEST_F(PiperInstallTest, AFailedConfigurationRemovesTheModel) {
  existing_install();  // a voice that was installed before is gone after a failed download
  // Only the model is served, so the request for its ".onnx.json" gets a 404 after the model
  // itself has arrived.
  server_.serve(TOM_PATH + ".onnx", "new model");
  EXPECT_EQ(installer_->piper_download_voice(TOM), Json({{"ok", true}}));
  installer_->join_workers_for_tests();
  const fs::path model = piper_voices_dir(dir_.path()) / (TOM + ".onnx");
  // The model, its configuration and the partial file of each: a model without its configuration
  // must not stay behind and pass for an installed voice.
  for (const std::string suffix : {"", ".json", ".part", ".json.part"}) {
    EXPECT_FALSE(fs::exists(model.string() + suffix)) << suffix;
  }
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0], "error: " + voice_download_failed_text(
                                      TOM, http_status_failure_text(
                                               404, server_.url(TOM_PATH + ".onnx.json"))));
  EXPECT_EQ(push_texts("piperVoiceDone"), std::vector<std::string>{"false"});
  // The 404 is not taken as final at once: waits of 1.5 and then 3.0 are asked of the clock before
  // the failure is reported.
  EXPECT_EQ(clock_.sleeps(), (std::vector<double>{1.5, 3.0}));
}

TEST_F(PiperInstallTest, DeletingAVoice) {
  existing_install();
  EXPECT_EQ(installer_->piper_delete_voice("inconnue"), Json({{"ok", false}}));
  EXPECT_EQ(installer_->piper_delete_voice(TOM), Json({{"ok", true}}));
  EXPECT_FALSE(fs::exists(piper_voices_dir(dir_.path()) / (TOM + ".onnx")));
  EXPECT_FALSE(fs::exists(piper_voices_dir(dir_.path()) / (TOM + ".onnx.json")));
  EXPECT_EQ(installer_->piper_delete_voice(TOM), Json({{"ok", true}}));  // nothing there: still ok
  // The callback ran for both accepted calls, even the one that found no files, and not for the
  // unknown id.
  EXPECT_EQ(deleted_, (std::vector<std::string>{TOM, TOM}));
  EXPECT_EQ(log().front(), "success: " + voice_deleted_text("Tom — voix masculine, ton neutre"));
}

}  // namespace
}  // namespace quorix::speech
