/*
 * Sends window requests for one page to a separate maker and the rest to the wrapped host. Bridge
 * calls from the wrapped host's pages come back through this object.
 */
#include "platform/overlay_routing_host.h"
#include "platform/platform_texts.h"

#include <stdexcept>
#include <utility>

namespace quorix {

OverlayRoutingHost::OverlayRoutingHost(WebViewHost& inner, std::string page,
                                       OverlayWindowMaker make)
    : inner_(inner), page_(std::move(page)), make_(std::move(make)) {
  // The bridge is set on this host; the pages of the wrapped one reach it through here.
  inner_.set_bridge([this](std::string_view method, const Json& args) {
    // Looked up at each call rather than captured, because the constructor runs before a handler
    // can be set on this host.
    const BridgeHandler& handler = bridge();
    if (!handler) return BridgeAnswer{false, nullptr, "pont absent"};
    return handler(method, args);
  });
}

std::shared_ptr<WebViewWindow> OverlayRoutingHost::create_window_impl(const WindowOptions& options,
                                                                      WindowEvents events) {
  // Without a maker, even the overlay page goes to the wrapped host.
  if (options.page != page_ || !make_) return inner_.create_window(options, std::move(events));
  std::shared_ptr<WebViewWindow> window = make_(options, std::move(events));
  if (!window) throw std::runtime_error(NATIVE_WINDOW_MISSING_TEXT);
  return window;
}

}  // namespace quorix
