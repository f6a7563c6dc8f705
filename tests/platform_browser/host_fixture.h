/*
 * Gives each test a real LoopbackHost to talk to over sockets. start builds the host and sets its
 * bridge before the loop's thread begins; stop asks the loop to quit, joins the thread and
 * destroys the host last, since the loop uses it until then. The request helpers need a started
 * host, because they read its port and token.
 */
#pragma once
// A loopback host on a free port serving the fixture pages, its loop on a thread of the test,
// and the requests the tests make to it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/loopback_host.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/platform_browser/http_test_client.h"

namespace quorix::test {

class LoopbackHostTest : public ::testing::Test {
 protected:
  // Stopping here comes before the members are destroyed; a std::thread that is still joinable
  // when destroyed ends the program.
  ~LoopbackHostTest() override { stop(); }

  void start(LoopbackHostOptions options = {}, std::filesystem::path gui = {}) {
    if (gui.empty()) gui = data_file("platform_browser/gui");
    host_ = std::make_unique<LoopbackHost>(gui, temp_ / "tmp", options);
    host_->set_bridge([this](std::string_view method, const Json& args) {
      // The handler is copied under the lock and called outside it, so a handler that blocks or
      // calls set_handler itself does not lock up.
      std::function<BridgeAnswer(std::string_view, const Json&)> handler;
      {
        std::lock_guard lock(handler_mutex_);
        handler = handler_;
      }
      if (handler) return handler(method, args);
      // With no handler set, the answer repeats the method and its arguments, which shows a test
      // what reached the bridge.
      Json echo = Json::object();
      echo["method"] = std::string(method);
      echo["args"] = args;
      return BridgeAnswer{true, echo, ""};
    });
    loop_ = std::thread([this] { host_->run(); });
  }

  // A second call does nothing: host_ is then null and the thread no longer joinable. This lets a
  // test stop the host before the destructor does.
  void stop() {
    if (host_) host_->quit();
    if (loop_.joinable()) loop_.join();
    host_.reset();
  }

  void set_handler(std::function<BridgeAnswer(std::string_view, const Json&)> handler) {
    std::lock_guard lock(handler_mutex_);
    handler_ = std::move(handler);
  }

  int port() const { return host_->port(); }
  std::string token_header() const { return "X-Quorix-Token: " + host_->token(); }

  HttpAnswer get(const std::string& target, std::vector<std::string> headers = {}) {
    return exchange(port(), request_text(port(), "GET", target, headers));
  }
  HttpAnswer get_with_token(const std::string& target) { return get(target, {token_header()}); }
  HttpAnswer post(const std::string& target, const std::string& body) {
    return exchange(port(), request_text(port(), "POST", target, {token_header()}, body));
  }
  // The JSON body of a POST's answer.
  Json post_json(const std::string& target, const Json& body, int* status = nullptr) {
    const HttpAnswer answer = post(target, body.dump());
    if (status) *status = answer.status;
    // A body that is not JSON gives a discarded value here and no exception.
    return Json::parse(answer.body, nullptr, false);
  }

  TempDir temp_;
  std::unique_ptr<LoopbackHost> host_;
  std::thread loop_;
  std::mutex handler_mutex_;
  std::function<BridgeAnswer(std::string_view, const Json&)> handler_;
};

}  // namespace quorix::test
