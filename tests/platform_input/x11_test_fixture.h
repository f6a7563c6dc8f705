#pragma once
// One private X server for a whole test suite, with the US layout at the start of every test.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/platform_input/xvfb_server.h"

namespace quorix::test {

class XServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<XvfbServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override { server_->set_layout("us"); }
  static const std::string& display() { return server_->display(); }
  static XvfbServer& server() { return *server_; }

  static inline std::unique_ptr<XvfbServer> server_;
};

// Waits (10 s at most) until `done` holds; gives whether it did.
template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace quorix::test
