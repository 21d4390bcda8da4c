#pragma once

#include <string_view>

namespace qm {

/// Where a navigation of the main view would show its document.
enum class NavigationTarget { ThisView, NewWindow };

/// What the main view does with a navigation that its page (or something dropped on it) asks for.
enum class MainViewNavigation {
    /// The application's own documents, and the documents a frame makes without a request.
    Load,
    /// An address the page's frames may show: it loads in a frame only, since the view's content rules
    /// (main_view_content_rules()) keep every web and local document out of the top frame.
    LoadInFrameOnly,
    /// Never requested; a web address goes to the browser instead (opens_in_browser()).
    Refuse,
};

/// Decides a navigation of the main view from its address and target alone, never from what the page's
/// document holds: a page that sends its top frame where it has sent a frame gains nothing by it.
MainViewNavigation decide_main_view_navigation(std::string_view uri, NavigationTarget);

/// Whether a refused address opens in the user's browser: web addresses do.
bool opens_in_browser(std::string_view uri);

/// The engine's content rules for the main view, in WebKit's content-blocker JSON: the top frame loads no
/// http, https or file document, whatever navigation the page attempts.
std::string_view main_view_content_rules();

}
