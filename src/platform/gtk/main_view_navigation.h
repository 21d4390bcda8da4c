#pragma once

#include <webkit2/webkit2.h>

namespace qm {

/// The main view's "decide-policy" handler (main thread). The application's page never gives itself up to another
/// address: a navigation or a new window of its top frame off the application's origin is ignored before any request
/// is sent, and an http or https address goes to the runtime's external open instead. The page's own frames load
/// what its policy allows.
gboolean decide_main_view_policy(
    WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer);

}
