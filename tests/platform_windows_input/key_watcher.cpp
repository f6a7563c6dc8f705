// A program of its own that watches the desktop's input as a game's anti-cheat or a second
// tool would: low-level keyboard and mouse hooks, one line per event in the file it is given,
// flushed at once. It writes "ready" once both hooks are in, and ends with the process whose
// id it is given (the test), so that a test that dies leaves no watcher behind. A test that is
// no Windows process (node on the other side of Wine) gives "-" instead: the watcher then ends
// when its standard input does, which the test's end closes.
//
// Usage: key_watcher OUTPUT_FILE PARENT_PID
//        key_watcher OUTPUT_FILE -
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

FILE* g_out = nullptr;

void write_line(const char* text) {
  std::fputs(text, g_out);
  std::fputc('\n', g_out);
  std::fflush(g_out);
}

LRESULT CALLBACK on_key(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION) {
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    const bool up = (info->flags & LLKHF_UP) != 0;
    char line[128];
    std::snprintf(line, sizeof line, "key %s sc=%02lx ext=%d inj=%d vk=%02lx", up ? "up" : "down",
                  info->scanCode & 0xFFFFul, (info->flags & LLKHF_EXTENDED) ? 1 : 0,
                  (info->flags & LLKHF_INJECTED) ? 1 : 0, info->vkCode);
    write_line(line);
  }
  return CallNextHookEx(nullptr, code, message, data);
}

LRESULT CALLBACK on_mouse(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION && message != WM_MOUSEMOVE) {
    const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
    const char* what = "other";
    switch (message) {
      case WM_LBUTTONDOWN:
        what = "left down";
        break;
      case WM_LBUTTONUP:
        what = "left up";
        break;
      case WM_RBUTTONDOWN:
        what = "right down";
        break;
      case WM_RBUTTONUP:
        what = "right up";
        break;
      case WM_MBUTTONDOWN:
        what = "middle down";
        break;
      case WM_MBUTTONUP:
        what = "middle up";
        break;
      case WM_XBUTTONDOWN:
        what = HIWORD(info->mouseData) == XBUTTON1 ? "x1 down" : "x2 down";
        break;
      case WM_XBUTTONUP:
        what = HIWORD(info->mouseData) == XBUTTON1 ? "x1 up" : "x2 up";
        break;
      default:
        break;
    }
    char line[128];
    std::snprintf(line, sizeof line, "mouse %s inj=%d", what,
                  (info->flags & LLMHF_INJECTED) ? 1 : 0);
    write_line(line);
  }
  return CallNextHookEx(nullptr, code, message, data);
}

// Signals `ended` once standard input reaches its end or fails.
DWORD WINAPI watch_input(void* ended) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[256];
  DWORD got = 0;
  while (in != nullptr && in != INVALID_HANDLE_VALUE &&
         ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
  SetEvent(static_cast<HANDLE>(ended));
  return 0;
}

// What the watcher lives as long as: the parent process, or its own standard input.
HANDLE lifetime_handle(const wchar_t* parent) {
  if (std::wcscmp(parent, L"-") != 0)
    return OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(wcstoul(parent, nullptr, 10)));
  HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ended == nullptr) return nullptr;
  HANDLE reader = CreateThread(nullptr, 0, watch_input, ended, 0, nullptr);
  if (reader == nullptr) return nullptr;
  CloseHandle(reader);
  return ended;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  g_out = _wfopen(argv[1], L"w");
  if (g_out == nullptr) return 3;
  HANDLE lifetime = lifetime_handle(argv[2]);
  if (lifetime == nullptr) return 4;
  HHOOK keys = SetWindowsHookExW(WH_KEYBOARD_LL, on_key, GetModuleHandleW(nullptr), 0);
  HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, on_mouse, GetModuleHandleW(nullptr), 0);
  if (keys == nullptr || mouse == nullptr) {
    write_line("no hook");
    return 5;
  }
  write_line("ready");
  while (true) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &lifetime, FALSE, INFINITE, QS_ALLINPUT);
    if (woke != WAIT_OBJECT_0 + 1) break;  // the test ended, or the wait failed
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return 0;
      DispatchMessageW(&message);
    }
  }
  UnhookWindowsHookEx(keys);
  UnhookWindowsHookEx(mouse);
  return 0;
}
