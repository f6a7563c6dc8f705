/*
 * Starts key_watcher on a file in a temporary folder and reads that file back. The watcher gets
 * this process's id, so it ends with the tests. wait_for polls lines(), which rereads the whole
 * file each time; lines are only added, so an index once found stays valid for a later search.
 */
#include "watcher_client.h"

#include <sstream>

#include "support/path_text.h"
#include "tests/common/eventually.h"

namespace quorix::test {
namespace {

std::wstring wide(const std::string& text) {
  return path_from_utf8(text).wstring();
}

}  // namespace

KeyWatcher::KeyWatcher() {
  std::wstring command = L"\"" + wide(QUORIX_KEY_WATCHER) + L"\" \"" +
                         (dir_ / "events.txt").wstring() + L"\" " +
                         std::to_wstring(GetCurrentProcessId());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // CreateProcessW may write into its command line, hence data() of a string that is not const.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process_)) {
    return;
  }
  ready_ = wait_for("ready") >= 0;
}

KeyWatcher::~KeyWatcher() {
  if (process_.hProcess != nullptr) {
    TerminateProcess(process_.hProcess, 0);
    // Waits for the end of the process, as dir_, which holds its output file, is destroyed right
    // after this body.
    WaitForSingleObject(process_.hProcess, 60'000);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
}

std::vector<std::string> KeyWatcher::lines() const {
  std::istringstream in(read_text(dir_ / "events.txt"));
  std::vector<std::string> out;
  std::string line;
  // A last line without its line end is still being written.
  while (std::getline(in, line) && !in.eof()) {
    // The watcher writes in text mode, which ends its lines with "\r\n".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

long KeyWatcher::wait_for(const std::string& line, std::size_t from) const {
  long found = -1;
  eventually([&] {
    const std::vector<std::string> all = lines();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i] == line) {
        found = static_cast<long>(i);
        return true;
      }
    }
    return false;
  });
  return found;
}

}  // namespace quorix::test
