#include "lib/page_policy/main_view_navigation.h"

#include "common/http_url.h"
#include "platform/bridge/page_origin.h"

namespace qm {

namespace {

    /// Documents that frames make by themselves, without a request.
    bool is_frame_internal(std::string_view uri)
    {
        return uri.starts_with("about:") || uri.starts_with("data:") || uri.starts_with("blob:");
    }

    /// The addresses the page's policy lets its frames load besides its own origin (frame-src): the runtime's
    /// previews and other loopback pages, over http on any port.
    bool frame_may_load(std::string_view uri)
    {
        auto url = parse_http_url(uri);
        return url && url->scheme == "http" && (url->host == "127.0.0.1" || url->host == "localhost");
    }

}

MainViewNavigation decide_main_view_navigation(std::string_view uri, NavigationTarget target)
{
    if (origin_of(uri) == APP_ORIGIN)
        return MainViewNavigation::Load;
    if (target == NavigationTarget::NewWindow)
        return MainViewNavigation::Refuse;
    // The load guard keeps the top frame from these; they send nothing.
    if (is_frame_internal(uri))
        return MainViewNavigation::Load;
    if (frame_may_load(uri))
        return MainViewNavigation::LoadInFrameOnly;
    return MainViewNavigation::Refuse;
}

bool opens_in_browser(std::string_view uri) { return parse_http_url(uri).has_value(); }

std::string_view main_view_content_rules()
{
    // NB: the engine's filter syntax has no alternatives, so each scheme is a rule of its own.
    return R"([
        {"trigger": {"url-filter": "^https?:", "resource-type": ["document"], "load-context": ["top-frame"]},
            "action": {"type": "block"}},
        {"trigger": {"url-filter": "^file:", "resource-type": ["document"], "load-context": ["top-frame"]},
            "action": {"type": "block"}}
    ])";
}

}
