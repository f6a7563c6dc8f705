#pragma once
// ProcessRunner for Windows: CreateProcessW with a command line quoted for the child's C
// runtime, named pipes read and written with overlapped I/O on the waiting thread, and a job
// object per child.
//
// The program is always given to CreateProcessW as a full path: a bare name is looked up on
// PATH (".exe" and ".com" files only, never in the working folder), so no file that happens to
// lie in the current folder is started instead. Command files (.bat, .cmd) are refused: cmd.exe
// would read their arguments by other rules than the ones quoted for.
//
// Each child and everything it starts belong to its job: a time-out or a kill ends the whole
// tree, and so does destroying the handle (the job is closed with kill-on-close), so no process
// is left behind. Each child inherits its three standard streams and no other handle, even when
// other threads start children at the same time. Hidden children get no console window
// (CREATE_NO_WINDOW). Detached children leave the job of this program when it allows it, and
// nothing of them is kept.
//
// Windows has no gentle request to end a windowless child: terminate() ends the tree like
// kill(). A killed child's exit status is 1.
#include "platform/process.h"

namespace quorix {

class WindowsProcessRunner final : public ProcessRunner {
 protected:
  std::unique_ptr<ChildProcess> start_impl(const ProcessRequest& request) override;
  void start_detached_impl(const ProcessRequest& request) override;
  std::optional<std::filesystem::path> which_impl(std::string_view name) const override;
};

}  // namespace quorix
