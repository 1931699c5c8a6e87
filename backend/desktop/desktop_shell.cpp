#include "desktop/desktop_shell.h"

#include <glib-unix.h>

#include "desktop/main_window.h"
#include "desktop/window_chrome.h"

namespace vq::desktop {
namespace {

struct Running {
    const DesktopContext& context;
    WindowParts parts;
};

void on_activate(GtkApplication* application, gpointer data) {
    auto* running = static_cast<Running*>(data);
    // Activation comes again when the program is started a second time
    // while it runs; the one window is enough.
    if (running->parts.windows.window()) {
        gtk_window_present(running->parts.windows.window());
        return;
    }
    open_main_window(application, running->context, running->parts);
}

// A termination request closes the window as its close button would.
gboolean on_termination_signal(gpointer data) {
    auto* running = static_cast<Running*>(data);
    if (GtkWindow* window = running->parts.windows.window())
        gtk_window_close(window);
    else
        g_application_quit(g_application_get_default());
    return G_SOURCE_CONTINUE;
}

}  // namespace

DesktopShell::DesktopShell() {
    // The window's class, which desktops match against the .desktop file.
    const std::string id(APPLICATION_ID);
    g_set_prgname(id.c_str());
    g_set_application_name("Velquist");
    // Not unique: a second start opens a second process, as the program
    // holds its adapter per process.
    application_ = gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE);
}

DesktopShell::~DesktopShell() {
    g_object_unref(application_);
}

Status DesktopShell::run(const DesktopContext& context, CommandBridge& commands, WorkerPool& pool,
                         GtkWindowHost& windows, BridgeHost::Instant started) {
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return fail(FailureKind::system, std::string("cannot open display ") +
                                             (display ? display : "(DISPLAY is not set)"));
    }
    WindowChrome chrome;
    BridgeHost bridge(commands, pool, windows, chrome, context.bridge_token, started);
    Running running{context, WindowParts{bridge, windows, chrome}};
    g_signal_connect(application_, "activate", G_CALLBACK(on_activate), &running);
    const guint term = g_unix_signal_add(SIGTERM, on_termination_signal, &running);
    const guint interrupt = g_unix_signal_add(SIGINT, on_termination_signal, &running);
    const int status = g_application_run(G_APPLICATION(application_), 0, nullptr);
    g_source_remove(term);
    g_source_remove(interrupt);
    if (status != 0)
        return fail(FailureKind::system,
                    "the application ended with status " + std::to_string(status));
    return {};
}

}  // namespace vq::desktop
