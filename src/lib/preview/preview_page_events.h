#pragma once

#include "common/http_url.h"
#include "lib/app/app.h"
#include "lib/preview/page_load_clock.h"
#include "platform/child_webview.h"

#include <string>

namespace qm {

// What a preview reports to the main window's page. Each handler runs on the
// main thread, never takes the registry lock, and drops an event that cannot
// be emitted.

/// A preview may go to web addresses only.
bool allow_preview_navigation(std::string const& url);

/// Times each load; a finished load is logged and emitted as "preview-webview-navigation".
void on_preview_page_load(App&, std::string const& label, PageLoadClock&, PageLoadEvent, std::string const& url);

/// Emits "preview-webview-open-request" for a web address; the window itself is always refused.
void on_preview_new_window(App&, std::string const& label, std::string const& url);

/// Emits "preview-webview-title" for every change, the empty title included.
void on_preview_title_changed(App&, std::string const& label, std::string const& title);

/// A new preview: `url` as its first page, the link script, and the handlers
/// above bound to `label` and a fresh page-load clock.
ChildWebviewSpec preview_webview_spec(App&, std::string const& label, HttpUrl const& url);

}
