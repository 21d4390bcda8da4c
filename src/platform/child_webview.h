#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qm {

/// A rectangle in logical (device-independent) pixels, relative to a window's
/// client area. Negative and off-screen positions are allowed.
struct LogicalRect {
    double x {};
    double y {};
    double width {};
    double height {};

    bool operator==(LogicalRect const&) const = default;
};

enum class PageLoadEvent {
    Started,
    Finished,
};

/// What a child web view of a window is made with. The four handlers must all
/// be set; they run on the main thread. Every other setting keeps the
/// backend's default.
struct ChildWebviewSpec {
    std::string label;
    /// The first page, an absolute URL.
    std::string url;
    /// Runs at the start of every document of the view's top-level frame, never in inner frames.
    std::string top_frame_script;
    /// Asked before each navigation with its target address; true lets it proceed.
    std::function<bool(std::string const& url)> allow_navigation;
    /// A page load started or finished (a failed load finishes too), with the page's address.
    std::function<void(PageLoadEvent, std::string const& url)> on_page_load;
    /// A page asked for a new window (a link with a target, or window.open). No
    /// window ever opens: the request is refused once the handler has seen it.
    std::function<void(std::string const& url)> on_new_window;
    /// The page's title changed; the empty title included.
    std::function<void(std::string const& title)> on_title_changed;
};

/// The requests a backend takes on web views, named for refusing them.
enum class WebviewOperation {
    Create,
    SetBounds,
    SetZoom,
    Navigate,
    Reload,
    Close,
};

}
