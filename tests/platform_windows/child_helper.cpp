// A small Windows program for the process runner's tests, started as a real child:
//   args                 prints its arguments as the C runtime parsed them, one JSON array
//   tree                 starts "child_helper sleep 300", prints that grandchild's id, sleeps
//   sleep SECONDS        sleeps
//   echo                 copies its standard input to its standard output
//   streams              writes "out" to standard output and "err" to standard error
//   exit CODE            ends with that status
//   env NAME             prints the variable's value (or "<none>")
//   cwd                  prints its working folder
//   console              prints whether it has a console window ("window" or "none")
// Text is printed as UTF-8.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  return out;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Bytes as they are: no line-end translation, no end of input at a Ctrl-Z.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (argc < 2) return 2;
  const std::wstring mode = argv[1];
  if (mode == L"args") {
    std::string out = "[";
    for (int i = 2; i < argc; ++i) out += (i > 2 ? "," : "") + json_string(utf8(argv[i]));
    print(out + "]\n");
    return 0;
  }
  if (mode == L"tree") {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep 300";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
      return 3;
    }
    print(std::to_string(info.dwProcessId) + "\n");
    Sleep(300000);
    return 0;
  }
  if (mode == L"sleep" && argc > 2) {
    Sleep(static_cast<DWORD>(_wtof(argv[2]) * 1000));
    return 0;
  }
  if (mode == L"echo") {
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
      std::fwrite(buffer, 1, got, stdout);
    }
    std::fflush(stdout);
    return 0;
  }
  if (mode == L"streams") {
    print("out");
    std::fputs("err", stderr);
    std::fflush(stderr);
    return 0;
  }
  if (mode == L"exit" && argc > 2) return _wtoi(argv[2]);
  if (mode == L"env" && argc > 2) {
    const wchar_t* value = _wgetenv(argv[2]);
    print(value ? utf8(value) : "<none>");
    return 0;
  }
  if (mode == L"cwd") {
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    print(utf8(folder));
    return 0;
  }
  if (mode == L"console") {
    print(GetConsoleWindow() ? "window" : "none");
    return 0;
  }
  return 2;
}
