// One program per data folder: the lock as another process sees it. Record locks belong to a
// process, so the other side of each check runs in a child.
#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/temp_dir.h"

namespace quorix {
namespace {

// What a later start in a child process finds: 0 the parent holds it (and published
// `address`), 1 the child could take it, 2 anything else.
int later_start_in_child(const std::filesystem::path& dir, const std::string& address) {
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    InstanceLock later(dir);
    int code = 2;
    if (later.held())
      code = 1;
    else if (later.holder() == parent && later.holder_address() == address)
      code = 0;
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST(InstanceLock, ALaterStartFindsTheHolderAndItsAddressUntilItEnds) {
  test::TempDir dir;
  {
    InstanceLock first(dir.path());
    ASSERT_TRUE(first.held()) << first.error();
    EXPECT_FALSE(first.holder());
    EXPECT_EQ(later_start_in_child(dir.path(), ""), 0);
    first.publish_address("http://127.0.0.1:4242/?token=ab");
    EXPECT_EQ(later_start_in_child(dir.path(), "http://127.0.0.1:4242/?token=ab"), 0);
  }
  // Gone with its holder (as after a crash): the next start takes it, whatever the file says.
  EXPECT_TRUE(std::filesystem::exists(dir / INSTANCE_LOCK_FILE_NAME));
  EXPECT_EQ(later_start_in_child(dir.path(), ""), 1);
}

TEST(InstanceLock, AFolderWhereNoLockCanBeMadeRunsUnguarded) {
  InstanceLock nowhere("/nonexistent/quorix");
  EXPECT_FALSE(nowhere.held());
  EXPECT_FALSE(nowhere.holder());
  EXPECT_FALSE(nowhere.error().empty());
  EXPECT_FALSE(nowhere.ask_holder_to_come_forward());
}

}  // namespace
}  // namespace quorix
