#pragma once

#include "platform/main_page_policy.h"

#include <string_view>

namespace qm {

/// Decides a navigation of the main view from its address and target alone, never from what the page's
/// document holds: a page that sends its top frame where it has sent a frame gains nothing by it.
MainViewNavigation decide_main_view_navigation(std::string_view uri, NavigationTarget);

/// Whether a refused address opens in the user's browser: web addresses do.
bool opens_in_browser(std::string_view uri);

/// The engine's content rules for the main view, in WebKit's content-blocker JSON: the top frame loads no
/// http, https or file document, whatever navigation the page attempts.
std::string_view main_view_content_rules();

}
