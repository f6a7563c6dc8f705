#pragma once
// The system's own HTTP client and process runner, for the tests that use the real ones
// (tests/common/<system>/ is on the tests' include path).
#include "platform/windows/windows_process_runner.h"
#include "platform/windows/winhttp_client.h"

namespace quorix::test {

using NativeHttpClient = WinHttpClient;
using NativeProcessRunner = WindowsProcessRunner;

}  // namespace quorix::test
