#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm {

/// Where a navigation of the main view would show its document.
enum class NavigationTarget { ThisView, NewWindow };

/// What the main view does with a navigation that its page (or something dropped on it) asks for.
enum class MainViewNavigation {
    /// The application's own documents, and the documents a frame makes without a request.
    Load,
    /// An address the page's frames may show: it loads in a frame only, since the view's content rules keep every
    /// web and local document out of the top frame.
    LoadInFrameOnly,
    /// Never requested; a web address goes to the user's browser instead.
    Refuse,
};

/// What a page asks permission for: the capture devices it names, neither for any other permission.
struct PermissionRequest {
    bool audio {};
    bool video {};
};

/// What the toolkit and the environment say about the desktop's appearance.
struct ToolkitAppearance {
    /// The toolkit's "prefer dark theme" setting.
    bool prefer_dark_theme { false };
    /// GTK_THEME, which overrides the toolkit's theme when set.
    std::optional<std::string> theme_override;
    /// The toolkit's theme name.
    std::string theme_name;
};

/// How the shell's web views, the main window's and the previews', composite what they draw.
enum class WebviewCompositing {
    /// The engine's own setting: its accelerated compositing, on the display's GL.
    EngineDefault,
    /// Without accelerated compositing: the pages are drawn by the processor, and the display's GL is not used.
    Unaccelerated,
};

/// The GL renderer that the display offers, as the driver names it (GL_RENDERER); nothing when it offers no GL.
using DisplayRenderer = std::optional<std::string>;

/// The shell's own words on the questions it shows for the page, with the toolkit's mnemonics.
struct PageDialogTexts {
    std::string_view ok;
    std::string_view cancel;
    std::string_view close;
    /// The close question of a page that gives no text of its own.
    std::string_view close_question;
};

/// The question whether the window may close and lose the page's work.
struct CloseQuestion {
    std::string text;
    /// The buttons' labels: keep the window (the default answer), close it.
    std::string cancel;
    std::string close;

    bool operator==(CloseQuestion const&) const = default;
};

/// The application's rules for its own page in the main window. A backend reports the page's events through the
/// Shell's non-virtual methods, which ask these rules; what the rules do besides answering, they do through the
/// Shell. Main thread, for as long as the shell.
class MainPagePolicy {
public:
    virtual ~MainPagePolicy() = default;

    /// See Shell::main_view_navigation_requested() and the methods after it.
    virtual MainViewNavigation navigation_requested(std::string const& uri, NavigationTarget) = 0;
    virtual bool navigation_failed(std::string const& uri, bool blocked_by_content_rules) = 0;
    virtual std::string_view content_rules() const = 0;
    virtual bool top_frame_may_show(std::string const& uri) = 0;
    virtual bool grants_permission(PermissionRequest, std::string_view page_uri) const = 0;
    virtual void page_process_ended(std::string_view what) = 0;
    virtual std::string window_background(ToolkitAppearance const&) const = 0;
    virtual std::optional<WebviewCompositing> forced_compositing() const = 0;
    virtual WebviewCompositing compositing_for(DisplayRenderer const&) const = 0;
    virtual void close_requested() = 0;
    virtual void page_closed() = 0;
    virtual bool page_asks_before_unload(std::string const& message) = 0;
    virtual void close_question_answered(bool confirmed) = 0;
    virtual void page_language_changed(std::string language) = 0;
    virtual PageDialogTexts dialog_texts() const = 0;
};

}
