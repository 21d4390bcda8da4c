#pragma once

#include "platform/shell.h"

#include <string>
#include <webkit2/webkit2.h>

namespace qm {

/// The command bridge of the main view: injects the page's bridge object into
/// the top frame of application documents and hands their calls to the shell.
/// Messages must carry this run's token and the view must show an application
/// document, so frames of other origins cannot use it. Main thread.
class PageBridge {
public:
    explicit PageBridge(Shell&);
    ~PageBridge();
    PageBridge(PageBridge const&) = delete;
    PageBridge& operator=(PageBridge const&) = delete;

    /// How many calls' reply handles the bridge still holds, in all; once the
    /// answers are out and released on the main thread, none. Any thread.
    static std::size_t held_replies();

    /// The content manager the main view is created with.
    WebKitUserContentManager* content_manager() const { return m_content_manager; }
    void attach(WebKitWebView* view) { m_view = view; }

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
    void handle_message(JSCValue*, WebKitScriptMessageReply*);

    Shell& m_shell;
    std::string m_token;
    WebKitUserContentManager* m_content_manager {};
    WebKitWebView* m_view {};
};

}
