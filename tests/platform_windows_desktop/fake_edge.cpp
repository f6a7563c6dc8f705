// A stand-in for msedge.exe in its app mode, for the tests of the Edge host under Wine (where no
// Edge exists). It takes Edge's arguments and does what the host relies on:
// - `--app=<address>`: fetches the page over HTTP, opens a top-level window titled with the
//   page's <title>, and keeps the page's event stream open while the window lives (the page is
//   then "loaded" for the loopback host, as when Edge runs its script);
// - `--user-data-dir=<folder>`: one running instance per folder. A second start on the same
//   folder hands its address over to the running one (WM_COPYDATA to the instance's message
//   window, named by the folder) and ends, as Edge does; the running one opens the window. One
//   whose last window has closed is on its way out: it refuses the address, and the start
//   opens the window itself.
// It ends when its last window is closed (WM_CLOSE, as by the close button).
//
// For the tests it also writes, per window, one line "<pid> <hwnd> <title>" to
// <folder>\fake_edge_windows.txt and, when the window is closed, "<hwnd>" to
// <folder>\fake_edge_closed.txt, and it takes two modes from QUORIX_FAKE_EDGE_MODE:
// "child" (the started process starts a child with the same arguments and ends at once: the
// window belongs to a child process) and "resident" (stays running without any window when
// started without --app, the Edge that a later start hands over to).
#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const wchar_t* INSTANCE_CLASS = L"QuorixFakeEdgeInstance";
constexpr const wchar_t* APP_CLASS = L"QuorixFakeEdgeApp";

std::wstring g_user_data_dir;
int g_app_windows = 0;
bool g_resident = false;
HWND g_instance_window = nullptr;
// The last window is closed: the process is on its way out and takes no more addresses.
bool g_ending = false;

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

struct Url {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;
};

bool crack(const std::wstring& address, Url& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  wchar_t host[256] = {};
  wchar_t path[2048] = {};
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  if (!WinHttpCrackUrl(address.c_str(), 0, 0, &parts)) return false;
  url.host = host;
  url.port = parts.nPort;
  url.path = path;
  return true;
}

// An open GET request; the body is then read with WinHttpReadData.
struct Request {
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  ~Request() {
    if (request) WinHttpCloseHandle(request);
    if (connection) WinHttpCloseHandle(connection);
    if (session) WinHttpCloseHandle(session);
  }
};

bool open_get(Request& r, const Url& url, const std::wstring& path, const std::wstring& headers) {
  r.session = WinHttpOpen(L"fake_edge", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  if (!r.session) return false;
  r.connection = WinHttpConnect(r.session, url.host.c_str(), url.port, 0);
  if (!r.connection) return false;
  r.request = WinHttpOpenRequest(r.connection, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
  if (!r.request) return false;
  // An event stream stays silent for a while: no time-out on its reads.
  DWORD none = 0;
  WinHttpSetOption(r.request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &none, sizeof(none));
  if (!WinHttpSendRequest(
          r.request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
          headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
    return false;
  if (!WinHttpReceiveResponse(r.request, nullptr)) return false;
  DWORD status = 0;
  DWORD size = sizeof(status);
  WinHttpQueryHeaders(r.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  return status == 200;
}

std::string page_title(const Url& url) {
  Request r;
  if (!open_get(r, url, url.path, L"")) return "(page illisible)";
  std::string body;
  char buffer[4096];
  DWORD got = 0;
  while (WinHttpReadData(r.request, buffer, sizeof(buffer), &got) && got > 0)
    body.append(buffer, got);
  const std::size_t open = body.find("<title>");
  const std::size_t close = body.find("</title>");
  if (open == std::string::npos || close == std::string::npos) return "(sans titre)";
  return body.substr(open + 7, close - open - 7);
}

struct AppWindow {
  HWND window = nullptr;
  Url url;
  std::wstring token;
  std::atomic<HINTERNET> stream{nullptr};  // the event stream's request, closed with the window
  std::atomic<bool> closing{false};
  std::thread reader;
};

// Keeps the page's event stream open, as the page's script does, until the window closes it.
void hold_event_stream(AppWindow* app) {
  Request r;
  const std::wstring path = L"/api/events?page=index.html&token=" + app->token;
  if (!open_get(r, app->url, path, L"X-Quorix-Token: " + app->token)) return;
  HINTERNET request = r.request;
  r.request = nullptr;
  app->stream = request;
  if (app->closing) {
    if (HINTERNET mine = app->stream.exchange(nullptr)) WinHttpCloseHandle(mine);
    return;
  }
  char buffer[1024];
  DWORD got = 0;
  while (WinHttpReadData(request, buffer, sizeof(buffer), &got) && got > 0) {
  }
  if (HINTERNET mine = app->stream.exchange(nullptr)) WinHttpCloseHandle(mine);
}

LRESULT CALLBACK app_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    // Closed as a window is (not cut short with the process): told in a file of its own.
    const std::wstring closed = g_user_data_dir + L"\\fake_edge_closed.txt";
    if (FILE* file = _wfopen(closed.c_str(), L"ab")) {
      std::fprintf(file, "%llu\n",
                   static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
      std::fclose(file);
    }
    auto* app = reinterpret_cast<AppWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (app) {
      app->closing = true;
      if (HINTERNET stream = app->stream.exchange(nullptr)) WinHttpCloseHandle(stream);
      if (app->reader.joinable()) app->reader.detach();
    }
    if (--g_app_windows == 0 && !g_resident) {
      // A start on this folder from now on opens its own window: the instance window goes
      // before the process does, which may take a while on a loaded machine.
      g_ending = true;
      if (g_instance_window) DestroyWindow(g_instance_window);
      g_instance_window = nullptr;
      PostQuitMessage(0);
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void open_app_window(const std::wstring& address) {
  auto* app = new AppWindow;  // lives as long as the process: its reader may still run
  if (!crack(address, app->url)) return;
  const std::wstring marker = L"/t/";
  const std::size_t at = app->url.path.find(marker);
  if (at != std::wstring::npos) {
    const std::size_t start = at + marker.size();
    app->token = app->url.path.substr(start, app->url.path.find(L'/', start) - start);
  }
  const std::string title = page_title(app->url);
  app->window = CreateWindowExW(0, APP_CLASS, widen(title).c_str(), WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, 800, 600, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!app->window) return;
  ++g_app_windows;
  SetWindowLongPtrW(app->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(app));
  ShowWindow(app->window, SW_SHOWNORMAL);
  app->reader = std::thread(hold_event_stream, app);
  const std::wstring report = g_user_data_dir + L"\\fake_edge_windows.txt";
  if (FILE* file = _wfopen(report.c_str(), L"ab")) {
    std::fprintf(file, "%lu %llu %s\n", GetCurrentProcessId(),
                 static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(app->window)),
                 title.c_str());
    std::fclose(file);
  }
}

LRESULT CALLBACK instance_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    if (g_ending) return FALSE;  // the sender opens the window itself
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    std::wstring address(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
    // Opened after the sender has its answer: it ends at once, as Edge's launcher does.
    auto* copy = new std::wstring(std::move(address));
    PostMessageW(window, WM_APP, 0, reinterpret_cast<LPARAM>(copy));
    return TRUE;
  }
  if (message == WM_APP) {
    auto* address = reinterpret_cast<std::wstring*>(lparam);
    open_app_window(*address);
    delete address;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring address;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg.rfind(L"--app=", 0) == 0) address = arg.substr(6);
    if (arg.rfind(L"--user-data-dir=", 0) == 0) g_user_data_dir = arg.substr(16);
  }
  wchar_t mode_buffer[32] = {};
  GetEnvironmentVariableW(L"QUORIX_FAKE_EDGE_MODE", mode_buffer, 32);
  const std::wstring mode = mode_buffer;
  if (mode == L"child") {
    // The child must not start a child of its own.
    SetEnvironmentVariableW(L"QUORIX_FAKE_EDGE_MODE", nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    std::wstring line = GetCommandLineW();
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
      return 2;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return 0;
  }
  g_resident = mode == L"resident";
  // Edge makes its profile folder when it is missing.
  if (!g_user_data_dir.empty()) CreateDirectoryW(g_user_data_dir.c_str(), nullptr);

  // Another instance on this folder takes the address; one that refuses it (it is ending) or
  // does not answer leaves this start to open the window.
  if (HWND running =
          FindWindowExW(HWND_MESSAGE, nullptr, INSTANCE_CLASS, g_user_data_dir.c_str())) {
    COPYDATASTRUCT data{};
    data.cbData = static_cast<DWORD>(address.size() * sizeof(wchar_t));
    data.lpData = address.data();
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                            SMTO_NORMAL | SMTO_ABORTIFHUNG, 5000, &answer) &&
        answer == TRUE)
      return 0;
  }

  WNDCLASSW app_class{};
  app_class.lpfnWndProc = app_proc;
  app_class.hInstance = GetModuleHandleW(nullptr);
  app_class.lpszClassName = APP_CLASS;
  app_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassW(&app_class);
  WNDCLASSW instance_class{};
  instance_class.lpfnWndProc = instance_proc;
  instance_class.hInstance = GetModuleHandleW(nullptr);
  instance_class.lpszClassName = INSTANCE_CLASS;
  RegisterClassW(&instance_class);
  g_instance_window = CreateWindowExW(0, INSTANCE_CLASS, g_user_data_dir.c_str(), 0, 0, 0, 0, 0,
                                      HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);

  if (!address.empty()) open_app_window(address);
  if (g_app_windows == 0 && !g_resident) return 3;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
