#pragma once
// The window frame the page does not draw: the window has no system title
// bar or border, so the page's title bar moves it (through the bridge
// script's gestures) and a thin band along the edges resizes it.
#include <gtk/gtk.h>

#include <optional>

namespace vq::desktop {

// Width of the band along the window's edges that resizes it.
inline constexpr int RESIZE_BAND_PIXELS = 5;

// The edge or corner of a width x height window under the pointer at (x, y),
// or nothing when it is further than `band` pixels from every edge.
std::optional<GdkWindowEdge> resize_edge_at(double x, double y, int width, int height, int band);

class WindowChrome {
public:
    // Watches the pointer on `view`, the widget that fills `window`.
    void attach(GtkWindow* window, GtkWidget* view);

    // Moves the window with the pointer, from the primary press the page has
    // just seen on its title bar; nothing when that press is already over.
    void begin_move();

private:
    struct Press {
        guint button = 0;
        gint x_root = 0;
        gint y_root = 0;
        guint32 time = 0;
    };

    static gboolean on_press(GtkWidget* view, GdkEventButton* event, gpointer self);
    static gboolean on_release(GtkWidget* view, GdkEventButton* event, gpointer self);
    static gboolean on_motion(GtkWidget* view, GdkEventMotion* event, gpointer self);
    std::optional<GdkWindowEdge> edge_under(GtkWidget* view, double x, double y) const;
    // Asks the display server, not the events seen so far.
    bool primary_button_held() const;

    GtkWindow* window_ = nullptr;
    std::optional<Press> primary_press_;
    bool resize_cursor_shown_ = false;
};

}  // namespace vq::desktop
