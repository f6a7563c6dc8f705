#pragma once
// The system's own HTTP client and process runner, for the tests that use the real ones
// (tests/common/<system>/ is on the tests' include path).
#include "platform/linux/http_client_curl.h"
#include "platform/linux/process_posix.h"

namespace quorix::test {

using NativeHttpClient = CurlHttpClient;
using NativeProcessRunner = PosixProcessRunner;

}  // namespace quorix::test
