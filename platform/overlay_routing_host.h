#pragma once
// A web-view host that shows one page (the overlay) in windows of another maker, a native
// window that draws the overlay itself, and everything else through the host it wraps: the
// panel stays where that host shows it, its loop, its bridge and its dialogs unchanged.
//
// Threads: as the wrapped host; the maker is called on the creating thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/web_view.h"

namespace quorix {

using OverlayWindowMaker =
    std::function<std::shared_ptr<WebViewWindow>(const WindowOptions& options, WindowEvents)>;

class OverlayRoutingHost final : public WebViewHost {
 public:
  // `page`: the page that `make` shows ("overlay.html"). `inner` outlives this host.
  OverlayRoutingHost(WebViewHost& inner, std::string page, OverlayWindowMaker make);
  OverlayRoutingHost(const OverlayRoutingHost&) = delete;
  OverlayRoutingHost& operator=(const OverlayRoutingHost&) = delete;

 protected:
  std::shared_ptr<WebViewWindow> create_window_impl(const WindowOptions& options,
                                                    WindowEvents events) override;
  void run_impl() override { inner_.run(); }
  void quit_impl() override { inner_.quit(); }
  std::string description_impl() const override { return inner_.description(); }
  bool has_native_windows_impl() const override { return inner_.has_native_windows(); }

 private:
  WebViewHost& inner_;
  const std::string page_;
  const OverlayWindowMaker make_;
};

}  // namespace quorix
