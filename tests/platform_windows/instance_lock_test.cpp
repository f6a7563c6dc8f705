// One program per data folder on Windows: the lock file held open without write sharing.
// Sharing is checked per open handle, so a second lock in this process meets the first as a
// second program's would.
#include "platform/instance_lock.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "support/path_text.h"
#include "tests/common/temp_dir.h"

namespace quorix {
namespace {

TEST(WindowsInstanceLock, OneHolderPerFolderWhichLaterStartsLearnAbout) {
  test::TempDir dir;
  const auto folder = dir.path() / path_from_utf8("Hélène");
  std::filesystem::create_directories(folder);

  auto first = std::make_unique<InstanceLock>(folder);
  ASSERT_TRUE(first->held()) << first->error();
  EXPECT_FALSE(first->holder());

  InstanceLock second(folder);
  EXPECT_FALSE(second.held());
  ASSERT_TRUE(second.holder());
  EXPECT_EQ(*second.holder(), GetCurrentProcessId());
  EXPECT_EQ(second.holder_address(), "");
  EXPECT_EQ(second.error(), "");

  // The address comes a moment after the lock: a later start reads it again.
  first->publish_address("http://127.0.0.1:4242/t/abc/");
  second.reread_holder();
  EXPECT_EQ(second.holder_address(), "http://127.0.0.1:4242/t/abc/");
  second.publish_address("http://127.0.0.1:1/t/other/");  // not the holder: nothing written
  InstanceLock third(folder);
  EXPECT_EQ(third.holder_address(), "http://127.0.0.1:4242/t/abc/");

  // The lock goes with its holder's handle, and its file stays for the next one.
  first.reset();
  InstanceLock next(folder);
  EXPECT_TRUE(next.held()) << next.error();
}

TEST(WindowsInstanceLock, AFolderWithoutALockRunsUnguarded) {
  test::TempDir dir;
  InstanceLock lock(dir / "absent" / "folder");
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(lock.holder());
  EXPECT_NE(lock.error(), "");
}

}  // namespace
}  // namespace quorix
