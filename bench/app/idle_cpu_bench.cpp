// CPU time per second of wall time while the program idles, for two workers measured alone:
//   hotkey poll:  the controller in push-to-talk with a keyboard hotkey on a private Xvfb (the
//                 real X11 keyboard hook), listening not engaged, the key not held;
//   mic monitor:  the controller's mic monitor on PortAudio, capturing the monitor of a private
//                 PulseAudio server's null sink.
// Each figure is the whole process's user + system time (getrusage) over the window, with a
// baseline taken first: the same controller with the worker off. The X server and the
// PulseAudio server run in processes of their own; their time is shown beside (from
// /proc/<pid>/stat) but is not in the process figure.
//
// A third part opens PortAudio streams directly on the same source with other buffer sizes and
// latencies than the program's, to see which parameter moves the capture's cost.
//
// Usage: idle_cpu_bench [seconds per measure] [part]
//   seconds default to 10; part is "hotkey", "mic" or "all" (the default).
#include <portaudio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/api.h"
#include "bench/app/bench_services.h"
#include "platform/linux/audio/portaudio_capture.h"
#include "platform/linux/input/x11_keyboard_hook.h"
#include "platform/test/recording_input.h"
#include "platform/test/recording_window.h"
#include "support/clock.h"
#include "support/event.h"
#include "tests/platform_audio/pulse_server.h"
#include "tests/platform_input/xvfb_server.h"

namespace quorix {
namespace {

double process_cpu_s() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// User + system time of another process, from /proc; nothing when it cannot be read.
std::optional<double> other_cpu_s(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (pid <= 0 || !std::getline(in, line)) return std::nullopt;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  // Fields 3.. after the name; utime and stime are fields 14 and 15.
  for (int i = 3; i < 14; ++i) rest >> field;
  double utime = 0, stime = 0;
  rest >> utime >> stime;
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The pid of the first process whose command line starts with `program` and mentions `needle`.
int find_pid(const std::string& program, const std::string& needle) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string first = cmdline.substr(0, cmdline.find('\0'));
    if (std::filesystem::path(first).filename() == program &&
        cmdline.find(needle) != std::string::npos && std::stoi(name) != getpid())
      return std::stoi(name);
  }
  return -1;
}

struct Measure {
  double percent = 0.0;                  // of one core, this process
  std::optional<double> server_percent;  // the helper server's process
};

Measure measure(double seconds, int server_pid) {
  const auto wall0 = std::chrono::steady_clock::now();
  const double cpu0 = process_cpu_s();
  const std::optional<double> server0 = other_cpu_s(server_pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu1 = process_cpu_s();
  const std::optional<double> server1 = other_cpu_s(server_pid);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  Measure m;
  m.percent = 100.0 * (cpu1 - cpu0) / wall;
  if (server0 && server1) m.server_percent = 100.0 * (*server1 - *server0) / wall;
  return m;
}

void report(const char* what, const Measure& m, const char* server) {
  std::printf("%-50s %6.3f %% of one core", what, m.percent);
  if (m.server_percent) std::printf("   (%s: %.3f %%)", server, *m.server_percent);
  std::printf("\n");
}

// The controller on recording input in `dir`, with what `add` puts in its services. It has run
// for a second when made, so that its start-up is not in the first figure.
class Controller {
 public:
  Controller(const std::filesystem::path& dir, const std::function<void(ApiServices&)>& add)
      : api(services(dir, add)) {
    api.set_window(&window);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }

  SystemClock clock;
  InputRecorder recorder{clock};
  RecordingInput input{clock, recorder};
  std::ostringstream diagnostics;
  RecordingWindow window;
  Api api;

 private:
  ApiServices services(const std::filesystem::path& dir,
                       const std::function<void(ApiServices&)>& add) {
    ApiServices s = bench::controller_services(dir, clock, input, diagnostics);
    add(s);
    return s;
  }
};

void hotkey_poll(double seconds, const std::filesystem::path& dir) {
  test::XvfbServer xvfb;
  const int xvfb_pid = find_pid("Xvfb", xvfb.display() + std::string(1, '\0'));
  X11KeyboardHook hook(xvfb.display());
  Controller c(dir / "poll", [&hook](ApiServices& s) { s.keyboard_hook = &hook; });
  report("hotkey poll: baseline (always on, no loop)", measure(seconds, xvfb_pid), "Xvfb");
  c.api.set_listen_mode("push_to_talk");
  c.api.set_listen_hotkey("f9");
  if (!c.api.hotkey_poll_running()) {
    std::printf("hotkey poll: the loop did not start\n");
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  report("hotkey poll: push-to-talk \"f9\", idle", measure(seconds, xvfb_pid), "Xvfb");
  c.api.set_listen_mode("always");
  c.api.join_input_threads_for_tests();
  // The floor under any loop that wakes every 0.03 s: a thread doing nothing but the wait.
  Event stop;
  std::thread waiter([&] {
    while (!c.clock.sleep_s(0.03, &stop)) {
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  report("hotkey poll: a bare 0.03 s wait loop (the floor)", measure(seconds, xvfb_pid), "Xvfb");
  stop.set();
  waiter.join();
}

void mic_monitor(double seconds, const std::filesystem::path& dir, int pulse_pid) {
  PortAudioCapture capture;
  Controller c(dir / "monitor", [&capture](ApiServices& s) { s.audio_capture = &capture; });
  report("mic monitor: baseline (monitor off)", measure(seconds, pulse_pid), "pulseaudio");
  // The capture's cost varies from one stream to the next (see the PortAudio part): several
  // rounds, each with a fresh stream.
  for (int round = 1; round <= 3; ++round) {
    c.api.start_mic_monitor();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (c.window.calls_of("micLevelUpdate").empty())
      std::printf("mic monitor: no level pushed, the stream does not run\n");
    const std::string label =
        "mic monitor: 2048-frame blocks, idle, round " + std::to_string(round);
    report(label.c_str(), measure(seconds, pulse_pid), "pulseaudio");
    c.api.stop_mic_monitor();
    c.api.join_input_threads_for_tests();
  }
}

// PortAudio alone: one 16 kHz mono input stream on the default device with the given buffer
// size and suggested latency (negative: the device's default high latency).
int count_callback(const void*, void*, unsigned long, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* user) {
  ++*static_cast<long*>(user);
  return paContinue;
}

void portaudio_variant(double seconds, int pulse_pid, const char* label, unsigned long frames,
                       double latency_s) {
  if (Pa_Initialize() != paNoError) return;
  const PaDeviceIndex device = Pa_GetDefaultInputDevice();
  const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
  if (!info) {
    Pa_Terminate();
    return;
  }
  PaStreamParameters in{};
  in.device = device;
  in.channelCount = 1;
  in.sampleFormat = paInt16;
  in.suggestedLatency = latency_s < 0 ? info->defaultHighInputLatency : latency_s;
  long callbacks = 0;
  PaStream* stream = nullptr;
  if (Pa_OpenStream(&stream, &in, nullptr, 16000, frames, paNoFlag, count_callback, &callbacks) !=
          paNoError ||
      Pa_StartStream(stream) != paNoError) {
    std::printf("%-50s cannot open\n", label);
    if (stream) Pa_CloseStream(stream);
    Pa_Terminate();
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long before = callbacks;
  Measure m = measure(seconds, pulse_pid);
  const long during = callbacks - before;
  const PaStreamInfo* stream_info = Pa_GetStreamInfo(stream);
  report(label, m, "pulseaudio");
  std::printf("%-50s   %ld callbacks, stream input latency %.3f s\n", "", during,
              stream_info ? stream_info->inputLatency : -1.0);
  Pa_StopStream(stream);
  Pa_CloseStream(stream);
  Pa_Terminate();
}

int run(double seconds, const std::string& part) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quorix-idle-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::printf("CPU time per second of wall time over %.0f s each (100 %% = one core)\n", seconds);
  if (part != "mic") {
    try {
      hotkey_poll(seconds, dir);
    } catch (const std::exception& e) {
      std::printf("hotkey poll: skipped (%s)\n", e.what());
    }
  }
  if (part == "hotkey") {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
  }

  test::PulseServer& pulse = test::PulseServer::instance();
  pulse.start();
  if (!pulse.available()) {
    std::printf("mic monitor: skipped (%s)\n", pulse.why().c_str());
  } else {
    const int pulse_pid = find_pid("pulseaudio", pulse.speech_file().parent_path().string());
    mic_monitor(seconds, dir, pulse_pid);
    std::printf("PortAudio alone, other stream parameters:\n");
    // As the program opens its streams (the device's default high latency), and with the
    // latency set to a few blocks; two rounds each, a fresh stream every time.
    for (int round = 1; round <= 2; ++round) {
      portaudio_variant(seconds, pulse_pid, "  2048 frames, default high latency", 2048, -1);
      portaudio_variant(seconds, pulse_pid, "  2048 frames, 0.512 s (4 blocks)", 2048, 0.512);
      portaudio_variant(seconds, pulse_pid, "  8000 frames, default high latency", 8000, -1);
      portaudio_variant(seconds, pulse_pid, "  8000 frames, 1.0 s (2 blocks)", 8000, 1.0);
    }
  }
  pulse.stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}

}  // namespace
}  // namespace quorix

int main(int argc, char** argv) {
  double seconds = 10.0;
  if (argc > 1) seconds = std::max(1.0, std::strtod(argv[1], nullptr));
  const std::string part = argc > 2 ? argv[2] : "all";
  if (part != "hotkey" && part != "mic" && part != "all") {
    std::fprintf(stderr, "idle_cpu_bench: unknown part \"%s\" (hotkey, mic or all)\n",
                 part.c_str());
    return 2;
  }
  return quorix::run(seconds, part);
}
