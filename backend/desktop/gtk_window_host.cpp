/*
 * Carries out the window commands on a single GTK window, which it borrows and does not own.
 * Commands reach the window through a common lookup that checks label and thread, and they pass
 * its failure on unchanged. Destroying the window clears the pointer, so later commands fail
 * cleanly.
 */
#include "desktop/gtk_window_host.h"

namespace vq::desktop {

// The signal carries a bare pointer to this host, which must therefore outlive the window.
void GtkWindowHost::attach(GtkWindow* window, std::string label) {
    window_ = window;
    label_ = std::move(label);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
}

// The comparison keeps the end of an earlier window from clearing a later one.
void GtkWindowHost::on_destroy(GtkWidget* widget, gpointer self) {
    auto* host = static_cast<GtkWindowHost*>(self);
    if (GTK_WIDGET(host->window_) == widget) host->window_ = nullptr;
}

Result<GtkWindow*> GtkWindowHost::find(std::string_view label) const {
    if (!window_ || label != label_) return fail(FailureKind::not_found, "Window not found");
    // GTK is not thread-safe: a window command from another thread is a
    // fault of ours, refused rather than risked.
    if (!g_main_context_is_owner(g_main_context_default()))
        return fail(FailureKind::system, "window commands run on the window's own thread only");
    return window_;
}

bool GtkWindowHost::has_window(std::string_view label) const {
    return window_ && label == label_;
}

Status GtkWindowHost::minimize(std::string_view label) {
    auto window = find(label);
    if (!window) return std::unexpected(window.error());
    gtk_window_iconify(*window);
    return {};
}

Result<bool> GtkWindowHost::is_maximized(std::string_view label) const {
    auto window = find(label);
    if (!window) return std::unexpected(window.error());
    return bool(gtk_window_is_maximized(*window));
}

// Only a request to the window manager: is_maximized may still give the old state right
// afterwards.
Status GtkWindowHost::maximize(std::string_view label) {
    auto window = find(label);
    if (!window) return std::unexpected(window.error());
    gtk_window_maximize(*window);
    return {};
}

Status GtkWindowHost::unmaximize(std::string_view label) {
    auto window = find(label);
    if (!window) return std::unexpected(window.error());
    gtk_window_unmaximize(*window);
    return {};
}

// GTK closes the window later from the event loop, so it still exists when this returns.
Status GtkWindowHost::close(std::string_view label) {
    auto window = find(label);
    if (!window) return std::unexpected(window.error());
    gtk_window_close(*window);
    return {};
}

Status GtkWindowHost::toggle_maximize(std::string_view label) {
    auto maximized = is_maximized(label);
    if (!maximized) return std::unexpected(maximized.error());
    return *maximized ? unmaximize(label) : maximize(label);
}

}  // namespace vq::desktop
