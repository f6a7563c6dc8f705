/*
 * Checks both directions of a JSON bridge: text parsed into a call, and an answer turned into a
 * script that hands it back. Parsing has three outcomes: a usable call, a call that carries an
 * error, or nothing. The id decides between the last two in most cases, because a reply is
 * addressed by it.
 */
#include "platform/native_host/bridge_message.h"

#include <gtest/gtest.h>

namespace quorix::test {
namespace {

TEST(BridgeMessageTest, ReadsCalls) {
  auto call = parse_bridge_call(R"({"id": 7, "method": "profiles_switch", "args": ["a", 2]})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 7);
  EXPECT_EQ(call->method, "profiles_switch");
  EXPECT_EQ(call->args, Json::parse(R"(["a", 2])"));
  EXPECT_TRUE(call->error.empty());

  // Missing and null arguments both become an empty array, so code that handles a call can rely on
  // args being an array.
  for (const char* no_args : {R"({"id": 1, "method": "get_state"})",
                              R"({"id": 1, "method": "get_state", "args": null})"}) {
    auto bare = parse_bridge_call(no_args);
    ASSERT_TRUE(bare) << no_args;
    EXPECT_EQ(bare->args, Json::array()) << no_args;
  }
}

TEST(BridgeMessageTest, MessagesWithoutAnIdOrThatDoNotReadAreDropped) {
  // The id must be an integer: "7", 1.5 and null are refused. The last text has a valid id but
  // repeats "method", and is dropped rather than letting either value win.
  for (const char* text : {"", "not json", "[1, 2]", "42", R"({"method": "x"})",
                           R"({"id": "7", "method": "x"})", R"({"id": 1.5, "method": "x"})",
                           R"({"id": null, "method": "x"})", "{\"id\": 1, \"method\": \"x\"",
                           R"({"id": 1, "method": "get_state", "method": "reset_application"})"}) {
    EXPECT_FALSE(parse_bridge_call(text)) << text;
  }
}

TEST(BridgeMessageTest, UnusableCallsWithAnIdAreAnsweredWithAnError) {
  for (const char* text :
       {R"({"id": 3})", R"({"id": 3, "method": ""})", R"({"id": 3, "method": 5})",
        R"({"id": 3, "method": "x", "args": {"a": 1}})",
        R"({"id": 3, "method": "x", "args": "a"})"}) {
    // The id is readable here, so the call is returned with error filled in and the sender can be
    // told.
    auto call = parse_bridge_call(text);
    ASSERT_TRUE(call) << text;
    EXPECT_EQ(call->id, 3) << text;
    EXPECT_FALSE(call->error.empty()) << text;
  }
}

TEST(BridgeMessageTest, RepliesArePureAsciiScripts) {
  BridgeAnswer ok;
  ok.value = Json{{"nom", "Défaut"}, {"n", 2}};
  EXPECT_EQ(bridge_reply_script(Json(12), ok),
            R"(window.__quorixReply(12, true, {"nom":"D\u00e9faut","n":2}))");
  BridgeAnswer empty;
  // An untouched BridgeAnswer counts as a success with a null value.
  EXPECT_EQ(bridge_reply_script(Json(1), empty), "window.__quorixReply(1, true, null)");
  BridgeAnswer failed;
  failed.ok = false;
  // On failure the error text takes the place of the value. The line break becomes \n within the
  // string, while the closing tag passes through unchanged.
  failed.error = "profil « x » introuvable\n</script>";
  EXPECT_EQ(bridge_reply_script(Json(2), failed),
            R"(window.__quorixReply(2, false, "profil \u00ab x \u00bb introuvable\n</script>"))");
}

}  // namespace
}  // namespace quorix::test
