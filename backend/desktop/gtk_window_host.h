#pragma once
// The window commands on a GTK window. Called on the GTK main thread only,
// where the command bridge delivers them; they never touch the backend state.
#include <gtk/gtk.h>

#include <string>

#include "app/window_host.h"

namespace vq::desktop {

class GtkWindowHost final : public WindowHost {
public:
    // Serves `window` under `label` until the window is destroyed; from then
    // on every command answers "Window not found".
    void attach(GtkWindow* window, std::string label);
    GtkWindow* window() const { return window_; }

    bool has_window(std::string_view label) const override;
    Status minimize(std::string_view label) override;
    Result<bool> is_maximized(std::string_view label) const override;
    Status maximize(std::string_view label) override;
    Status unmaximize(std::string_view label) override;
    Status close(std::string_view label) override;

    // Maximise when not maximised, else restore: the double press on the
    // title bar and the window_toggle_maximize command alike.
    Status toggle_maximize(std::string_view label);

private:
    Result<GtkWindow*> find(std::string_view label) const;
    static void on_destroy(GtkWidget* widget, gpointer self);

    GtkWindow* window_ = nullptr;
    std::string label_;
};

}  // namespace vq::desktop
