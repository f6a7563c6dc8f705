#pragma once
// ProcessRunner for Linux: posix_spawn with pipes.
//
// Every descriptor the runner opens is close-on-exec, and each child starts with only its three
// standard streams, so that children started at the same time by other threads never hold one
// another's pipes. Each child leads a process group of its own: a time-out or a kill ends the
// processes it started too. Children are always collected (no zombies): by wait(), or by the
// handle's destructor, which kills a child still running. Detached children are started through
// an intermediate process that ends at once, so the init process collects them.
#include "platform/process.h"

namespace quorix {

class PosixProcessRunner final : public ProcessRunner {
 protected:
  std::unique_ptr<ChildProcess> start_impl(const ProcessRequest& request) override;
  void start_detached_impl(const ProcessRequest& request) override;
  std::optional<std::filesystem::path> which_impl(std::string_view name) const override;
};

}  // namespace quorix
