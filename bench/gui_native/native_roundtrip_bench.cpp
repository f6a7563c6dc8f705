// Bridge round trips of the desktop host: the fixture page calls a handler that does nothing,
// one call after the other, and times each call from postMessage to the promise's settling
// with performance.now(). Prints the median and the 99th percentile.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "support/event.h"
#include "tests/platform_gtk/desktop_session.h"

namespace {

constexpr int WARM_UP_CALLS = 100;
constexpr int MEASURED_CALLS = 1000;
constexpr double WAIT_S = 120.0;

class Results {
 public:
  // The page's report: the time of each call, then the time of the whole series.
  void set(const quorix::Json& report) {
    {
      std::lock_guard lock(mutex_);
      times_ = report;
    }
    cv_.notify_all();
  }
  std::optional<quorix::Json> take(double timeout_s) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::duration<double>(timeout_s),
                 [&] { return times_.has_value(); });
    auto out = std::move(times_);
    times_.reset();
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<quorix::Json> times_;
};

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index =
      static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main() {
  using namespace quorix;
  try {
    test::DesktopSession session;
    test::UiThread ui;
    auto results = std::make_shared<Results>();
    test::HostRunner runner(ui, QUORIX_BENCH_GUI_DIR,
                            [results](std::string_view method, const Json& args) -> BridgeAnswer {
                              if (method == "report" && args.size() == 3 && args[0] == "bench") {
                                results->set(Json::array({args[1], args[2]}));
                              }
                              return {true, nullptr, ""};
                            });
    auto loaded = std::make_shared<Event>();
    WindowOptions options;
    options.title = "Mesure";
    options.page = "index.html";
    options.width = 320;
    options.height = 240;
    WindowEvents events;
    events.loaded = [loaded](WebViewWindow&) { loaded->set(); };
    auto window = runner.host().create_window(options, events);
    if (!loaded->wait_for_s(WAIT_S)) {
      std::fprintf(stderr, "the page did not load\n");
      return 1;
    }
    window->evaluate_js("benchRoundTrips(" + std::to_string(WARM_UP_CALLS) + ")");
    if (!results->take(WAIT_S)) {
      std::fprintf(stderr, "no answer from the page\n");
      return 1;
    }
    window->evaluate_js("benchRoundTrips(" + std::to_string(MEASURED_CALLS) + ")");
    auto report = results->take(WAIT_S);
    if (!report || !(*report)[0].is_array() || (*report)[0].empty()) {
      std::fprintf(stderr, "no answer from the page\n");
      return 1;
    }
    std::vector<double> ms;
    for (const Json& t : (*report)[0]) ms.push_back(t.get<double>());
    const double total_ms = (*report)[1].get<double>();
    std::printf("%s, %zu bridge round trips page -> host -> page:\n",
                runner.host().description().c_str(), ms.size());
    std::printf("  median %.3f ms, p99 %.3f ms, min %.3f ms, max %.3f ms\n", percentile(ms, 0.5),
                percentile(ms, 0.99), *std::min_element(ms.begin(), ms.end()),
                *std::max_element(ms.begin(), ms.end()));
    // The page's clock may be coarse (WebKit rounds it to the millisecond): the mean over the
    // whole series is finer.
    std::printf("  mean %.3f ms (%.1f ms for the series)\n",
                total_ms / static_cast<double>(ms.size()), total_ms);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "native_roundtrip_bench: %s\n", e.what());
    return 1;
  }
}
