/*
 * Finds the name of the display's GL renderer on a separate thread and keeps the driver loaded
 * there until told to let go. The constructor picks the X11 or Wayland probe and starts the
 * thread, which opens its own connection, makes a GL context current, stores the answer in the
 * shared state and then sleeps. One mutex and condition variable serve both directions: renderer()
 * waits for the answer, and the thread waits for release(). Only then are the context and
 * connection closed.
 */
#include "platform/gtk/display_renderer_probe.h"

#include "platform/log/log.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <chrono>
#include <functional>
#include <string>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#include <wayland-client.h>
#endif

namespace qm {

namespace {

    constexpr EGLenum GL_RENDERER_NAME = 0x1F01; // GL_RENDERER, without the GL headers
    // Only a hang: the probe takes a fraction of a second on a starved machine.
    constexpr auto PROBE_HANG_LIMIT = std::chrono::seconds(10);
    using GetString = unsigned char const* (*)(EGLenum);

    // Compares whole space-separated names, since a plain substring search would also accept a
    // longer name that begins the same way. A null list counts as empty.
    bool has_extension(char const* extensions, std::string_view name)
    {
        std::string_view list = extensions ? extensions : "";
        for (std::size_t start = 0; start < list.size();) {
            auto end = list.find(' ', start);
            if (end == std::string_view::npos)
                end = list.size();
            if (list.substr(start, end - start) == name)
                return true;
            start = end + 1;
        }
        return false;
    }

    /// A GL ES context made current on an EGL display, and its renderer's name; undone in reverse.
    class EglProbe {
    public:
        // Any step that fails returns early and leaves the renderer empty. The members record how
        // far it got, so the destructor undoes just those steps.
        EglProbe(EGLenum platform, void* native_display, EGLAttrib const* attributes)
        {
            m_display = eglGetPlatformDisplay(platform, native_display, attributes);
            if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr)) {
                // Marks the display as unusable, so that the destructor does not terminate one
                // that was never initialised.
                m_display = EGL_NO_DISPLAY;
                return;
            }
            if (!eglBindAPI(EGL_OPENGL_ES_API))
                return;
            EGLint const config_attributes[]
                = { EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE };
            EGLConfig config {};
            EGLint configs = 0;
            // The call can succeed with no matching configuration, so the count is checked too.
            if (!eglChooseConfig(m_display, config_attributes, &config, 1, &configs) || configs < 1)
                return;
            EGLint const context_attributes[] = { EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE };
            m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, context_attributes);
            if (m_context == EGL_NO_CONTEXT)
                return;
            // With this extension a context can be current without a surface, and m_surface stays
            // EGL_NO_SURFACE; otherwise a 1 by 1 offscreen surface stands in.
            if (!has_extension(eglQueryString(m_display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
                EGLint const surface_attributes[] = { EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE };
                m_surface = eglCreatePbufferSurface(m_display, config, surface_attributes);
                if (m_surface == EGL_NO_SURFACE)
                    return;
            }
            if (!eglMakeCurrent(m_display, m_surface, m_surface, m_context))
                return;
            m_current = true;
            // The GL function through EGL, so that the shell links no GL library of its own.
            auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
            // glGetString needs the context made current above. A missing function or an empty
            // name leaves the renderer empty.
            if (auto const* name = get_string ? get_string(GL_RENDERER_NAME) : nullptr; name && *name)
                m_renderer = reinterpret_cast<char const*>(name);
        }

        ~EglProbe()
        {
            if (m_display == EGL_NO_DISPLAY)
                return;
            // Unbound first, because EGL puts off destroying a context or surface while it is
            // current.
            if (m_current)
                eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (m_surface != EGL_NO_SURFACE)
                eglDestroySurface(m_display, m_surface);
            if (m_context != EGL_NO_CONTEXT)
                eglDestroyContext(m_display, m_context);
            eglTerminate(m_display);
            eglReleaseThread();
        }
        EglProbe(EglProbe const&) = delete;
        EglProbe& operator=(EglProbe const&) = delete;

        DisplayRenderer const& renderer() const { return m_renderer; }

    private:
        EGLDisplay m_display { EGL_NO_DISPLAY };
        EGLContext m_context { EGL_NO_CONTEXT };
        EGLSurface m_surface { EGL_NO_SURFACE };
        bool m_current { false };
        DisplayRenderer m_renderer;
    };

    /// What a probe hands the renderer to, while its context is current. Each probe opens a connection of its own to
    /// the display: the toolkit's is not the probe thread's to use.
    using Holder = std::function<void(DisplayRenderer const&)>;

    /// Probes over a connection of the probe's own (none when it could not be opened), closed after the holder.
    template <typename Connection>
    void probe_over(EGLenum platform, Connection* connection, void (*close)(Connection*), Holder const& hold)
    {
        // The holder is called even without a connection, so that renderer() gets its answer at
        // once instead of running into the time limit.
        if (!connection) {
            hold(std::nullopt);
            return;
        }
        {
            // The inner block ends the EGL objects before the connection they use is closed. The
            // holder blocks in between, which is what keeps the driver loaded.
            EglProbe probe(platform, connection, nullptr);
            hold(probe.renderer());
        }
        close(connection);
    }

#ifdef GDK_WINDOWING_X11
    void probe_x11(std::string const& name, Holder const& hold)
    {
        // A null name makes Xlib use the default display from the environment.
        probe_over<Display>(
            EGL_PLATFORM_X11_KHR, XOpenDisplay(name.empty() ? nullptr : name.c_str()),
            [](Display* connection) { XCloseDisplay(connection); }, hold);
    }
#endif

#ifdef GDK_WINDOWING_WAYLAND
    void probe_wayland(std::string const& name, Holder const& hold)
    {
        probe_over<wl_display>(EGL_PLATFORM_WAYLAND_KHR, wl_display_connect(name.empty() ? nullptr : name.c_str()),
            wl_display_disconnect, hold);
    }
#endif

}

DisplayRendererProbe::DisplayRendererProbe(GdkDisplay* display)
{
    // Copied on the calling thread; the probe's thread gets just the name and never touches the
    // GdkDisplay.
    std::string name = display ? gdk_display_get_name(display) : "";
    void (*probe)(std::string const&, Holder const&) = nullptr;
#ifdef GDK_WINDOWING_X11
    if (display && GDK_IS_X11_DISPLAY(display))
        probe = probe_x11;
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (display && GDK_IS_WAYLAND_DISPLAY(display))
        probe = probe_wayland;
#endif
    if (!probe) {
        // The outer optional tells "answered" from "not yet", the inner value says which renderer:
        // this is an answer of no GL. No thread exists yet, so no lock is needed.
        m_state->renderer = DisplayRenderer();
        return;
    }
    // Captures the shared state and not this, so that a detached thread can outlive the probe
    // object.
    m_thread = std::thread([state = m_state, probe, name = std::move(name)] {
        probe(name, [&state](DisplayRenderer const& renderer) {
            std::unique_lock lock(state->mutex);
            state->renderer = renderer;
            state->changed.notify_all();
            // Waiting gives up the mutex, so renderer() can read the answer meanwhile. The
            // condition is checked before sleeping, so a release() that came earlier is not
            // missed.
            state->changed.wait(lock, [&state] { return state->released; });
        });
    });
}

DisplayRendererProbe::~DisplayRendererProbe()
{
    release();
    // There is nothing to join when no probe was started or renderer() has detached the thread.
    if (m_thread.joinable())
        m_thread.join();
}

DisplayRenderer DisplayRendererProbe::renderer()
{
    std::unique_lock lock(m_state->mutex);
    if (!m_state->changed.wait_for(lock, PROBE_HANG_LIMIT, [this] { return m_state->renderer.has_value(); })) {
        log::warn("The display's GL did not answer within {} s; taking it as no GL", PROBE_HANG_LIMIT.count());
        // A hung driver keeps its thread: the shell must not wait for it when it ends.
        m_thread.detach();
        // Stored as the answer, so a later call returns at once and does not detach a second time.
        m_state->renderer = DisplayRenderer();
    }
    return *m_state->renderer;
}

void DisplayRendererProbe::release()
{
    std::lock_guard lock(m_state->mutex);
    // Stays set for good, so repeated calls, such as the destructor's after an explicit one,
    // change nothing.
    m_state->released = true;
    m_state->changed.notify_all();
}

}
