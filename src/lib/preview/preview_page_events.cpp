/*
 * Builds the specification of a preview's web view and handles what that view reports: page loads,
 * new-window requests and title changes. The handlers pass these on as events to the host window,
 * with the preview's label in each payload. The lambdas hold the App by reference, so it must
 * outlive them, while each keeps its own copy of the label.
 */
#include "lib/preview/preview_page_events.h"

#include "lib/preview/preview_link_script.h"
#include "lib/preview/preview_rules.h"
#include "platform/log/log.h"

#include <memory>

namespace qm {

namespace {

    void emit_to_host_window(App& app, std::string event, Json payload)
    {
        // A page that can no longer hear it loses nothing it could act on.
        (void)app.shell.emit(
            EventTarget::window(std::string(PREVIEW_HOST_WINDOW)), std::move(event), std::move(payload));
    }

}

bool allow_preview_navigation(std::string const& url) { return is_http_url(url); }

void on_preview_page_load(
    App& app, std::string const& label, PageLoadClock& clock, PageLoadEvent event, std::string const& url)
{
    if (event == PageLoadEvent::Started) {
        // A second start before a finish overwrites the time, so the elapsed time counts from the
        // latest start.
        if (auto start = clock.lock())
            **start = app.shell.now();
        return;
    }
    std::chrono::milliseconds elapsed {};
    if (auto start = clock.lock()) {
        // Taking the time out empties the clock, so a finish with no start before it logs 0 ms, as
        // does one that cannot lock the clock.
        if (auto taken = std::exchange(**start, std::nullopt))
            elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(app.shell.now() - *taken);
    }
    log::info("Preview webview page load finished: label={}, url={}, elapsed_ms={}", label, url, elapsed.count());
    emit_to_host_window(app, "preview-webview-navigation", Json { { "label", label }, { "url", url } });
}

void on_preview_new_window(App& app, std::string const& label, std::string const& url)
{
    // An address that is not http or https is dropped here without an event.
    if (is_http_url(url))
        emit_to_host_window(app, "preview-webview-open-request", Json { { "label", label }, { "url", url } });
}

void on_preview_title_changed(App& app, std::string const& label, std::string const& title)
{
    emit_to_host_window(app, "preview-webview-title", Json { { "label", label }, { "title", title } });
}

ChildWebviewSpec preview_webview_spec(App& app, std::string const& label, HttpUrl const& url)
{
    // After the return only the page-load handler holds this pointer, so the clock lives as long
    // as that handler or a copy of it.
    auto clock = std::make_shared<PageLoadClock>();
    return ChildWebviewSpec {
        .label = label,
        .url = url.href(),
        .top_frame_script = std::string(PREVIEW_LINK_SCRIPT),
        .allow_navigation = allow_preview_navigation,
        .on_page_load = [&app, label, clock](PageLoadEvent event,
                            std::string const& page) { on_preview_page_load(app, label, *clock, event, page); },
        .on_new_window = [&app, label](std::string const& target) { on_preview_new_window(app, label, target); },
        .on_title_changed = [&app, label](std::string const& title) { on_preview_title_changed(app, label, title); },
    };
}

}
