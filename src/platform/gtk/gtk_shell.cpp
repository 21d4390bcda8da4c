/*
 * Runs the application's window on GTK and WebKitGTK from start to exit. build_impl() routes
 * logging, initialises the toolkit and creates the helpers that need no window; run() then binds
 * the main queue, creates the window with its web view and stays in the GTK loop until
 * end_loop_impl() quits it. Toolkit signals arrive in static callbacks whose data pointer is the
 * shell. Destroying the window clears the view pointers that other methods test, then asks for an
 * exit. wait_interruptibly() stands apart: it iterates a context of its own while a worker thread
 * runs.
 */
#include "platform/gtk/gtk_shell.h"

#include "common/fatal.h"
#include "platform/bridge/page_origin.h"
#include "platform/first_frame_log.h"
#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/child_webviews.h"
#include "platform/gtk/display_renderer_probe.h"
#include "platform/gtk/first_frame_signal.h"
#include "platform/gtk/glib_log_writer.h"
#include "platform/gtk/main_view_navigation.h"
#include "platform/gtk/native_open_dialog.h"
#include "platform/gtk/page_bridge.h"
#include "platform/gtk/page_dialogs.h"
#include "platform/gtk/shell_world.h"
#include "platform/gtk/tooltips.h"
#include "platform/gtk/window_close.h"
#include "platform/log/log.h"
#include "platform/os/detached_process.h"
#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/test_driver.h"
#include "product/product_config.h"

#include <atomic>
#include <csignal>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <thread>
#include <vector>
#include <webkit2/webkit2.h>

namespace qm {

namespace {

    class GtkShell final : public Shell {
    public:
        explicit GtkShell(GtkShellTestOptions options = {})
            : m_test_options(options)
        {
        }

        int run(RunEventHandler) override;
        void request_exit(int code) override;
        bool wait_interruptibly(std::function<void()> work) override;
        Result<void> set_window_icon(std::string_view label, std::string_view png) override;
        std::optional<std::vector<WebviewHandle>> window_webviews(std::string_view window_label) const override;

    private:
        Result<void> build_impl() override;
        void evaluate_in_main_view_impl(std::string script) override;
        void show_open_dialog_impl(OpenDialogRequest, std::function<void(std::vector<std::string>)> done) override;
        Result<WebviewHandle> create_child_webview_impl(
            std::string_view window_label, ChildWebviewSpec, LogicalRect bounds) override;
        // The per-view calls from here to close_webview_impl() use m_child_webviews without a null
        // check, so they need a build_impl() that got as far as creating it.
        void set_webview_bounds_impl(WebviewHandle const& view, LogicalRect bounds) override
        {
            m_child_webviews->set_bounds(view, bounds);
        }
        void set_webview_zoom_impl(WebviewHandle const& view, double factor) override
        {
            m_child_webviews->set_zoom(view, factor);
        }
        void navigate_webview_impl(WebviewHandle const& view, std::string const& url) override
        {
            m_child_webviews->navigate(view, url);
        }
        void reload_webview_impl(WebviewHandle const& view) override { m_child_webviews->reload(view); }
        void close_webview_impl(WebviewHandle const& view) override { m_child_webviews->close(view); }

        void load_main_view(std::string const& url) override;
        void call_in_main_view(std::string_view body, Json arguments, PageScriptAnswer done) override;
        bool main_view_responsive() const override;
        void ask_main_view_to_close() override;
        // m_window_close is created in create_main_window(), so this call and the ones below that
        // use it are valid only once run() has made the window.
        void show_close_question(CloseQuestion question) override { m_window_close->show_close_question(question); }
        void present_close_question() override { m_window_close->present_close_question(); }
        void answer_page_unload_question(bool confirmed) override
        {
            m_window_close->answer_page_unload_question(confirmed);
        }
        void destroy_main_window() override { m_window_close->destroy_window(); }

        void create_main_window();
        void choose_compositing();
        void configure_main_view_settings();
        void deliver_ready();
        // Makes gtk_main() in run() return, after which finish_run() supplies the exit code.
        void end_loop_impl() override { gtk_main_quit(); }

        static gboolean on_signal(gpointer);
        static void on_main_window_destroyed(GtkWidget*, gpointer);
        static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer);
        static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
        static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);

        GtkShellTestOptions m_test_options;
        WebKitWebContext* m_web_context {};
        // Registered with the web context by address in build_impl() and given its main_view
        // later, so it has to stay in place as a member.
        AssetSchemeSource m_asset_source;
        std::unique_ptr<PageBridge> m_bridge;
        std::unique_ptr<MainViewNavigationGuard> m_navigation_guard;
        std::unique_ptr<ChildWebviews> m_child_webviews;
        std::unique_ptr<PageDialogs> m_page_dialogs;
        // Holds a reference to the page dialogs; being declared after them, it is destroyed before
        // them.
        std::unique_ptr<WindowCloseSignals> m_window_close;
        // Running from the build until the views' compositing is chosen, then letting go of the driver it loaded.
        std::unique_ptr<DisplayRendererProbe> m_renderer_probe;
        // Stays at the engine's default unless build_impl() finds a forced value or
        // choose_compositing() derives one from the probe.
        WebviewCompositing m_compositing { WebviewCompositing::EngineDefault };
        // Both widget pointers are borrowed, since GTK owns the widgets. They are null before
        // create_main_window() and again after on_main_window_destroyed(), so code that can run
        // outside that span has to test them.
        GtkWidget* m_main_window {};
        WebKitWebView* m_main_view {};
        // Cancelled with the window, so that no answer of its page comes after it.
        GCancellable* m_main_view_calls {};
    };

    /// What the toolkit's settings and the environment say about the desktop's appearance, as the engine reads them.
    ToolkitAppearance toolkit_appearance()
    {
        ToolkitAppearance appearance { .theme_override = process_environment("GTK_THEME") };
        // Without default settings the result carries just the GTK_THEME override, and the other
        // members keep their defaults.
        if (GtkSettings* settings = gtk_settings_get_default()) {
            gboolean prefer_dark = FALSE;
            gchar* theme_name = nullptr;
            g_object_get(
                settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
            appearance.prefer_dark_theme = prefer_dark;
            appearance.theme_name = theme_name ? theme_name : "";
            // g_object_get() hands out a copy of the string, which has to be freed here once it is
            // stored.
            g_free(theme_name);
        }
        return appearance;
    }

    // Styles the window through its own style context, so the rule does not reach the child
    // widgets. The background goes into the CSS unescaped and is also parsed by gdk_rgba_parse()
    // in create_main_window(), so it must be a colour both accept.
    void paint_boot_background(GtkWidget* window, std::string const& background)
    {
        GtkCssProvider* provider = gtk_css_provider_new();
        std::string const css = std::string("window { background-color: ") + background + "; }";
        gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // The style context holds its own reference to the provider, so dropping ours leaves the
        // style in place.
        g_object_unref(provider);
    }

    // The window icon's sizes for the window manager, smallest first: the toolkit keeps those that fit into the X
    // property before the first that does not.
    constexpr int WINDOW_ICON_SIZES[] = { 16, 24, 48, 64, 128, 256 };

    Result<void> GtkShell::build_impl()
    {
        // Comes first so that messages from the toolkit's own initialisation already reach the
        // logger.
        route_glib_logs_to_logger();
        // The desktop groups the window with its launcher by this name: Wayland's application id is the
        // program name, X11's window class the program class; the desktop entry is named after it too.
        g_set_prgname(context().identity.identifier.c_str());
        // Checked before the display is opened: without a page policy the shell refuses to start
        // at all.
        if (!has_main_page_policy())
            return error("The shell has no rules for the application's page");
        if (!gtk_init_check(nullptr, nullptr))
            return error("Unable to open the display: Quillmere needs a graphical session");
        // Initialisation derives a capitalised class from the program name; the entry needs the name itself.
        gdk_set_program_class(context().identity.identifier.c_str());
        // The probe loads the display's GL driver beside the rest of the start, which the engine loads as well.
        if (auto forced = forced_webview_compositing())
            m_compositing = *forced;
        else
            m_renderer_probe = std::make_unique<DisplayRendererProbe>(gdk_display_get_default());

        auto const& dirs = directories();
        // An empty data or cache path becomes nullptr below, which makes WebKit fall back to its
        // default location for that directory.
        auto data_dir = webview_data_dir(dirs).string();
        auto cache_dir = dirs.app_cache_dir.empty() ? std::string() : (dirs.app_cache_dir / "webview").string();
        WebKitWebsiteDataManager* data_manager
            = webkit_website_data_manager_new("base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(),
                "base-cache-directory", cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr);
        m_web_context = webkit_web_context_new_with_website_data_manager(data_manager);
        // The web context keeps the data manager alive from here on.
        g_object_unref(data_manager);

        m_asset_source.context = &context();
        register_asset_scheme(m_web_context, &m_asset_source);
        m_bridge = std::make_unique<PageBridge>(*this);
        // Stays empty when there is no cache directory; the guard then settles at once on having
        // no rules and refuses the loads that need them.
        std::filesystem::path rules_dir;
        if (!cache_dir.empty()) {
            rules_dir = std::filesystem::path(cache_dir) / "content-rules";
            std::error_code ignored;
            // A failure to create the folder is not fatal here. The guard finds out whether the
            // rules could be stored and reports it when they could not.
            std::filesystem::create_directories(rules_dir, ignored);
        }
        // The guard, the first-frame signal and the driver script all work on the bridge's content
        // manager, so the bridge has to exist before them. The main view is later created with
        // that same manager.
        m_navigation_guard = std::make_unique<MainViewNavigationGuard>(*this, m_bridge->content_manager(), rules_dir);
        if (first_frame_log_enabled(PRODUCT_CONFIG->technicalPrefix, process_environment))
            add_first_frame_signal(m_bridge->content_manager());
        // An error here ends the build, whereas an absent driver script just leaves the page
        // without one.
        auto driver = QM_TRY(test_driver_script(PRODUCT_CONFIG->technicalPrefix, process_environment, read_whole_file));
        if (driver)
            add_document_start_script(m_bridge->content_manager(), *driver);
        m_child_webviews = std::make_unique<ChildWebviews>(m_web_context, m_test_options.mock_capture_devices);

        auto const& icon = context().default_window_icon;
        // The icon is raw RGBA of 32 × 32 pixels, 4096 bytes with rows of 128. Data of another
        // length, including none, leaves the toolkit without a default icon.
        if (icon.size() == 32 * 32 * 4) {
            // The bytes are not copied, so the icon's storage in the context must stay unchanged
            // for as long as the toolkit holds the pixbuf.
            GBytes* bytes = g_bytes_new_static(icon.data(), icon.size());
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
            gtk_window_set_default_icon(pixbuf);
            g_object_unref(pixbuf);
            g_bytes_unref(bytes);
        }
        return {};
    }

    // Binds the queue to this thread and sets its waker before anything is posted, creates the
    // window, then blocks in the GTK loop. Requires a successful build_impl(), because
    // create_main_window() uses the web context, bridge, guard and child web views made there.
    int GtkShell::run(RunEventHandler on_run_event)
    {
        begin_run(std::move(on_run_event));
        main_queue().bind_to_current_thread();
        main_queue().set_waker([this] {
            // g_idle_add_full() may be called from any thread, which lets a post from elsewhere
            // wake the loop. The source removes itself after one run and has default priority, so
            // queued work does not wait until the loop is idle.
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer shell) {
                    static_cast<GtkShell*>(shell)->main_queue().run_pending();
                    return G_SOURCE_REMOVE;
                },
                this, nullptr);
        });
        for (int signal_number : { SIGINT, SIGTERM, SIGHUP })
            g_unix_signal_add(signal_number, on_signal, this);

        create_main_window();
        // Posted instead of called, so that the setup hook runs as queued work once the window
        // exists.
        main_queue().post([this] { deliver_ready(); });

        gtk_main();
        return finish_run();
    }

    // Creates the window, its overlay and the main view, and connects them. The order matters:
    // compositing is chosen before it is applied to a view, and the bridge, the navigation guard
    // and the signal handlers are attached before the first load, which would otherwise pass them
    // by.
    void GtkShell::create_main_window()
    {
        auto const& config = context().main_window;
        m_main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        auto* window = GTK_WINDOW(m_main_window);
        gtk_window_set_title(window, config.title.c_str());
        gtk_window_set_default_size(window, config.width, config.height);
        GdkGeometry geometry {};
        geometry.min_width = config.min_width;
        geometry.min_height = config.min_height;
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
        if (config.maximized)
            gtk_window_maximize(window);
        g_signal_connect(m_main_window, "destroy", G_CALLBACK(on_main_window_destroyed), this);
        // One colour is used for the window and for the web view's own background, so the area
        // does not change colour between the window appearing and the page painting.
        auto background = main_window_background(toolkit_appearance());
        paint_boot_background(m_main_window, background);

        // The overlay is where preview web views are laid over the page.
        GtkWidget* overlay = gtk_overlay_new();
        choose_compositing();
        // The web context and content manager can be set only at construction, so the view is made
        // with g_object_new() and both properties.
        m_main_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context,
            "user-content-manager", m_bridge->content_manager(), nullptr));
        m_asset_source.main_view = m_main_view;
        GdkRGBA boot_background {};
        gdk_rgba_parse(&boot_background, background.c_str());
        webkit_web_view_set_background_color(m_main_view, &boot_background);
        m_bridge->attach(m_main_view);
        configure_main_view_settings();
        let_clicks_through_tooltips(GTK_WIDGET(m_main_view));
        g_signal_connect(m_main_view, "permission-request", G_CALLBACK(on_permission_request), this);
        m_navigation_guard->attach(m_main_view);
        g_signal_connect(m_main_view, "load-changed", G_CALLBACK(on_load_changed), this);
        g_signal_connect(m_main_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
        // Shared by the script calls made through call_in_main_view(), so one cancel on
        // destruction reaches those still pending.
        m_main_view_calls = g_cancellable_new();
        m_page_dialogs = std::make_unique<PageDialogs>(*this, m_main_window, m_main_view);
        m_window_close = std::make_unique<WindowCloseSignals>(*this, m_main_window, m_main_view, *m_page_dialogs);
        gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(m_main_view));
        // Child views get the compositing chosen for the main view, so the two kinds do not differ
        // in how they render.
        m_child_webviews->attach(config.label, GTK_OVERLAY(overlay), m_compositing);
        gtk_container_add(GTK_CONTAINER(m_main_window), overlay);

        std::string start_url = std::string(APP_ORIGIN) + "/";
        webkit_web_view_load_uri(m_main_view, start_url.c_str());
        gtk_widget_show_all(m_main_window);
        // Gives the page the keyboard from the start, without a click into it.
        gtk_widget_grab_focus(GTK_WIDGET(m_main_view));
        // The engine has loaded the display's driver for its own views by now.
        if (m_renderer_probe)
            m_renderer_probe->release();
    }

    void GtkShell::choose_compositing()
    {
        // No probe means the compositing was forced in build_impl(), and that value must not be
        // overwritten.
        if (!m_renderer_probe)
            return;
        m_compositing = webview_compositing_for(m_renderer_probe->renderer());
    }

    void GtkShell::configure_main_view_settings()
    {
        WebKitSettings* settings = webkit_web_view_get_settings(m_main_view);
        apply_compositing(settings, m_compositing);
        // This only makes media capture available to pages. A request for a camera or microphone
        // still goes through on_permission_request().
        webkit_settings_set_enable_media_stream(settings, TRUE);
        webkit_settings_set_enable_mock_capture_devices(settings, m_test_options.mock_capture_devices);
        webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
#ifndef NDEBUG
        webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    }

    void GtkShell::deliver_ready()
    {
        // The ready event follows only a successful setup hook; a failing hook ends in fatal().
        if (auto setup = run_setup_hook(); !setup)
            fatal("error while running setup hook: " + setup.error());
        auto ready = RunEvent::ready();
        deliver_run_event(ready);
    }

    // Delivers the request through the main queue, so it is handled by the loop and not inside the
    // caller. When the queue no longer accepts work there is no loop left to handle it, and the
    // process is ended directly.
    void GtkShell::request_exit(int code)
    {
        if (!main_queue().post([this, code] { deliver_exit_request(code); })) {
            log::error("Unable to deliver the exit request: the event loop has ended");
            end_process(0);
        }
    }

    // The state of one wait_interruptibly(), shared with its thread, which may outlive the wait.
    struct InterruptibleWait {
        explicit InterruptibleWait()
            : context(g_main_context_new())
        {
        }
        ~InterruptibleWait() { g_main_context_unref(context); }
        InterruptibleWait(InterruptibleWait const&) = delete;
        InterruptibleWait& operator=(InterruptibleWait const&) = delete;

        // Only the signal sources live in this context, so iterating it handles nothing else.
        GMainContext* context;
        // Written by the worker and read by the waiting thread, hence atomic. The interrupted flag
        // below is set by a callback that the waiting thread itself dispatches, so a plain bool is
        // enough.
        std::atomic<bool> done { false };
        bool interrupted { false };
    };

    gboolean on_wait_interrupted(gpointer data)
    {
        static_cast<InterruptibleWait*>(data)->interrupted = true;
        return G_SOURCE_CONTINUE;
    }

    // Runs the work on its own thread and returns true if it finished, false if SIGINT or SIGTERM
    // came first. After false the work carries on detached, so whatever it captures must outlive
    // this call. If a signal arrives just as the work completes, done decides: the thread is
    // joined and the result is true.
    bool GtkShell::wait_interruptibly(std::function<void()> work)
    {
        auto wait = std::make_shared<InterruptibleWait>();
        std::vector<GSource*> sources;
        for (int signal_number : { SIGINT, SIGTERM }) {
            GSource* source = g_unix_signal_source_new(signal_number);
            g_source_set_callback(source, on_wait_interrupted, wait.get(), nullptr);
            g_source_attach(source, wait->context);
            sources.push_back(source);
        }
        // The worker's copy of the shared pointer keeps the context and flags alive after an
        // interrupted wait has returned.
        std::thread worker([wait, work = std::move(work)] {
            work();
            // Set before the wakeup, because the woken thread tests it; the other way round it
            // could see false and block again. A wakeup sent before the iteration starts to block
            // is not lost.
            wait->done = true;
            g_main_context_wakeup(wait->context);
        });
        while (!wait->done && !wait->interrupted)
            g_main_context_iteration(wait->context, TRUE);
        // The callbacks hold a bare pointer to the wait state, so the sources are removed before
        // the function gives up its share of it.
        for (GSource* source : sources) {
            g_source_destroy(source);
            g_source_unref(source);
        }
        if (!wait->done) {
            worker.detach();
            return false;
        }
        worker.join();
        return true;
    }

    // Decodes the PNG and gives the window a set of scaled copies. An unknown label, or a window
    // that is absent or already destroyed, counts as success and changes nothing.
    Result<void> GtkShell::set_window_icon(std::string_view label, std::string_view png)
    {
        if (label != context().main_window.label || !m_main_window)
            return {};
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        GError* failure = nullptr;
        // Decoding is complete only after the close, so a truncated image can pass the write and
        // still fail there; both results count.
        bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<guchar const*>(png.data()), png.size(), &failure)
            && gdk_pixbuf_loader_close(loader, &failure);
        if (!loaded) {
            std::string text = failure ? failure->message : "unknown image error";
            g_clear_error(&failure);
            gdk_pixbuf_loader_close(loader, nullptr);
            g_object_unref(loader);
            return error("Unable to decode the window icon: " + text);
        }
        // NB: the window manager reads the icons from one X property, which holds at most one request's worth of values
        // (65435 without the server's big requests); the toolkit drops images from the first that does not fit and,
        // with none left, deletes the property: 512 × 512 alone never fits, so the window gets sizes that do.
        GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
        GList* icons = nullptr;
        // An image takes width × height values plus two for its dimensions. The sizes up to 128
        // need 258 + 578 + 2306 + 4098 + 16386 = 23626 values and fit into 65435; 256 adds 65538,
        // so it is kept only where larger requests are possible.
        for (int size : WINDOW_ICON_SIZES)
            icons = g_list_append(icons, gdk_pixbuf_scale_simple(image, size, size, GDK_INTERP_BILINEAR));
        gtk_window_set_icon_list(GTK_WINDOW(m_main_window), icons);
        // The window holds its own references to the icons, so the list and ours can go. The
        // loader owns the decoded image and is therefore released only after the scaling.
        g_list_free_full(icons, g_object_unref);
        g_object_unref(loader);
        return {};
    }

    void GtkShell::evaluate_in_main_view_impl(std::string script)
    {
        // No callback is passed, so the script's result and its errors are not reported; without a
        // main view the script is dropped.
        if (m_main_view)
            webkit_web_view_evaluate_javascript(m_main_view, script.c_str(), static_cast<gssize>(script.size()),
                nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    void GtkShell::show_open_dialog_impl(OpenDialogRequest request, std::function<void(std::vector<std::string>)> done)
    {
        // Once the window is gone the dialog is shown without a parent.
        show_native_open_dialog(m_main_window ? GTK_WINDOW(m_main_window) : nullptr, request, std::move(done));
    }

    std::optional<std::vector<WebviewHandle>> GtkShell::window_webviews(std::string_view window_label) const
    {
        // No value means the child web views have not been built yet, which differs from whatever
        // list() returns for a window.
        if (!m_child_webviews)
            return std::nullopt;
        return m_child_webviews->list(window_label);
    }

    Result<WebviewHandle> GtkShell::create_child_webview_impl(
        std::string_view window_label, ChildWebviewSpec spec, LogicalRect bounds)
    {
        if (!m_child_webviews)
            return error("Window " + std::string(window_label) + " not found");
        return m_child_webviews->create(window_label, std::move(spec), bounds);
    }

    gboolean GtkShell::on_signal(gpointer data)
    {
        static_cast<GtkShell*>(data)->deliver_exit_request(std::nullopt);
        // Keeps the source installed, so a repeated signal delivers another exit request.
        return G_SOURCE_CONTINUE;
    }

    // Clears what still points at the window or its view before the exit request, because handlers
    // of that request may call back into the shell and must find null pointers, not dead widgets.
    void GtkShell::on_main_window_destroyed(GtkWidget*, gpointer data)
    {
        auto& shell = *static_cast<GtkShell*>(data);
        shell.m_main_window = nullptr;
        shell.m_main_view = nullptr;
        shell.m_asset_source.main_view = nullptr;
        shell.m_bridge->attach(nullptr);
        shell.m_child_webviews->detach();
        g_cancellable_cancel(shell.m_main_view_calls);
        g_clear_object(&shell.m_main_view_calls);
        shell.deliver_exit_request(std::nullopt);
    }

    gboolean GtkShell::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data)
    {
        // Requests other than for user media keep the default values, and the shell's policy
        // decides on those as well.
        PermissionRequest asked;
        if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
            auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
            asked = { .audio = static_cast<bool>(webkit_user_media_permission_is_for_audio_device(media)),
                .video = static_cast<bool>(webkit_user_media_permission_is_for_video_device(media)) };
        }
        char const* uri = webkit_web_view_get_uri(view);
        if (static_cast<GtkShell*>(data)->main_view_permission_requested(asked, uri ? uri : ""))
            webkit_permission_request_allow(request);
        else
            webkit_permission_request_deny(request);
        // TRUE tells WebKit that the request has been answered, so its default handling does not
        // run.
        return TRUE;
    }

    void GtkShell::on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data)
    {
        // Documents the engine makes without a request (about:, data:, blob:) pass the navigation policy for the
        // page's frames; the top frame gives them up again. The engine reports these events for the top frame only.
        auto& shell = *static_cast<GtkShell*>(data);
        char const* uri = webkit_web_view_get_uri(view);
        // The address is checked at each stage before the finish, since a redirect can change it
        // after the load started.
        if (load_event != WEBKIT_LOAD_FINISHED && !shell.main_view_may_show(uri ? uri : "")) {
            // Documents the engine makes by itself may commit before a stop arrives; then the page goes back.
            if (load_event == WEBKIT_LOAD_COMMITTED && webkit_web_view_can_go_back(view))
                webkit_web_view_go_back(view);
            else
                webkit_web_view_stop_loading(view);
            return;
        }
        // A new document has none of the old one's callbacks.
        if (load_event == WEBKIT_LOAD_COMMITTED)
            shell.event_listeners().clear();
    }

    void GtkShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
    {
        static_cast<GtkShell*>(data)->main_view_process_ended(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                ? "exceeded its memory limit"
                : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? "was ended"
                                                                 : "crashed");
    }

    void GtkShell::load_main_view(std::string const& url)
    {
        if (m_main_view)
            webkit_web_view_load_uri(m_main_view, url.c_str());
    }

    // Without a main view the callback is dropped uncalled, so a caller must not depend on getting
    // an answer.
    void GtkShell::call_in_main_view(std::string_view body, Json arguments, PageScriptAnswer done)
    {
        if (!m_main_view)
            return;
        call_in_shell_world(m_main_view, body, arguments, m_main_view_calls, std::move(done));
    }

    // False also when there is no main view, so callers need no separate test for it.
    bool GtkShell::main_view_responsive() const
    {
        return m_main_view && webkit_web_view_get_is_web_process_responsive(m_main_view);
    }

    void GtkShell::ask_main_view_to_close()
    {
        // Lets the page's beforeunload handling have its say; this call by itself does not destroy
        // the window.
        if (m_main_view)
            webkit_web_view_try_close(m_main_view);
    }

}

std::unique_ptr<Shell> create_gtk_shell() { return std::make_unique<GtkShell>(); }

std::unique_ptr<Shell> create_gtk_shell_for_tests(GtkShellTestOptions options)
{
    return std::make_unique<GtkShell>(options);
}

}
