#include "lib/page_policy/app_page_policy.h"

#include "lib/page_policy/external_open.h"
#include "lib/page_policy/main_view_navigation.h"
#include "lib/page_policy/page_dialog_texts.h"
#include "lib/page_policy/stored_theme.h"
#include "lib/page_policy/system_appearance.h"
#include "lib/page_policy/webview_compositing.h"
#include "lib/page_policy/window_close.h"
#include "platform/bridge/page_origin.h"
#include "platform/log/log.h"
#include "product/product_config.h"

namespace qm {

namespace {

    // The query the page is loaded with again after its web process ended without it.
    constexpr char CRASH_MARKER[] = "after-crash";

    class AppPagePolicy final : public MainPagePolicy {
    public:
        explicit AppPagePolicy(Shell& shell)
            : m_shell(shell)
            , m_close(shell, [this] { return dialog_texts(); })
        {
        }

        MainViewNavigation navigation_requested(std::string const& uri, NavigationTarget target) override
        {
            auto navigation = decide_main_view_navigation(uri, target);
            if (navigation == MainViewNavigation::Refuse)
                keep_page(uri);
            return navigation;
        }

        bool navigation_failed(std::string const& uri, bool blocked_by_content_rules) override
        {
            if (origin_of(uri) == APP_ORIGIN)
                return true;
            // The top frame was sent to an address the content rules keep it from: the request never went out.
            if (blocked_by_content_rules)
                keep_page(uri);
            // No error page: it would stand in the application's place under the failed address.
            return false;
        }

        std::string_view content_rules() const override { return main_view_content_rules(); }

        bool top_frame_may_show(std::string const& uri) override
        {
            if (origin_of(uri) == APP_ORIGIN)
                return true;
            log::warn("Refused to leave the application's page for {}", uri);
            return false;
        }

        bool grants_permission(PermissionRequest request, std::string_view page_uri) const override
        {
            // The microphone for the application's own page; nothing else for anyone.
            return request.audio && !request.video && origin_of(page_uri) == APP_ORIGIN;
        }

        void page_process_ended(std::string_view what) override
        {
            if (!m_shell.loop_running() || m_close.end_close_without_page()) {
                log::warn("The application page's web process {} while the application was closing", what);
                return;
            }
            // The marker tells the page not to open again what was open when it went down, in case that took it down.
            log::error("The application page's web process {}; loading the page again", what);
            m_shell.load_main_view(std::string(APP_ORIGIN) + "/?" + CRASH_MARKER);
        }

        std::string window_background(ToolkitAppearance const& appearance) const override
        {
            // The boot page's background for the stored theme, as its boot script picks it; dark without storage.
            auto data_dir = webview_data_dir(m_shell.directories());
            auto stored = data_dir.empty() ? StoredTheme::Dark : read_stored_theme(data_dir);
            return std::string(
                boot_background(stored, stored == StoredTheme::System && prefers_dark_appearance(appearance)));
        }

        std::optional<WebviewCompositing> forced_compositing() const override
        {
            auto forced = qm::forced_compositing(PRODUCT_CONFIG->technicalPrefix, process_environment);
            if (!forced)
                return std::nullopt;
            log::info("{}", compositing_log_line(*forced));
            return forced->compositing;
        }

        WebviewCompositing compositing_for(DisplayRenderer const& renderer) const override
        {
            auto choice = compositing_for_renderer(renderer);
            log::info("{}", compositing_log_line(choice));
            return choice.compositing;
        }

        void close_requested() override { m_close.request(); }
        void page_closed() override { m_close.page_closed(); }
        bool page_asks_before_unload(std::string const& message) override { return m_close.page_asks(message); }
        void close_question_answered(bool confirmed) override { m_close.answered(confirmed); }

        void page_language_changed(std::string language) override { m_language = std::move(language); }
        PageDialogTexts dialog_texts() const override { return page_dialog_texts(m_language); }

    private:
        /// The page stays where it is; a web address opens in the browser instead.
        void keep_page(std::string const& uri)
        {
            log::warn("Refused to leave the application's page for {}", uri);
            if (opens_in_browser(uri))
                open_externally(m_shell, uri);
        }

        Shell& m_shell;
        std::string m_language;
        WindowClose m_close;
    };

}

std::unique_ptr<MainPagePolicy> app_page_policy(Shell& shell) { return std::make_unique<AppPagePolicy>(shell); }

}
