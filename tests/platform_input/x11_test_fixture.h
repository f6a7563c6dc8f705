#pragma once
// One private X server for a whole test suite, with the US layout at the start of every test.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/common/eventually.h"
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

}  // namespace quorix::test
