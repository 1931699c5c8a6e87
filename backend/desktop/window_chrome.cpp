/*
 * Gives a borderless window its resize band and its move gesture. A primary press on the band
 * starts a resize and goes no further, while one elsewhere is remembered in primary_press_ and
 * passed on to the page. begin_move later spends that remembered press, unless a release has
 * cleared it first. attach has to run before the rest, because the handlers and edge_under work on
 * window_.
 */
#include "desktop/window_chrome.h"

namespace vq::desktop {
namespace {

// Maps an edge to the CSS-style cursor name that gdk_cursor_new_from_name takes.
const char* cursor_name(GdkWindowEdge edge) {
    switch (edge) {
        case GDK_WINDOW_EDGE_NORTH_WEST:
            return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH:
            return "n-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST:
            return "ne-resize";
        case GDK_WINDOW_EDGE_WEST:
            return "w-resize";
        case GDK_WINDOW_EDGE_EAST:
            return "e-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST:
            return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH:
            return "s-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST:
            return "se-resize";
    }
    return "default";
}

}  // namespace

std::optional<GdkWindowEdge> resize_edge_at(double x, double y, int width, int height, int band) {
    const bool west = x < band, east = x >= width - band;
    const bool north = y < band, south = y >= height - band;
    // Corners are tested before single sides, because a corner point satisfies both. With 800 x
    // 600 and a band of 5, (3, 2) is north-west, (3, 300) is west, and x = 795 is the first whole
    // pixel that counts as east.
    if (north && west) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (north && east) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (south && west) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (south && east) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (north) return GDK_WINDOW_EDGE_NORTH;
    if (south) return GDK_WINDOW_EDGE_SOUTH;
    if (west) return GDK_WINDOW_EDGE_WEST;
    if (east) return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
}

void WindowChrome::attach(GtkWindow* window, GtkWidget* view) {
    // Only the pointer is kept, and the handlers get `this` as their data, so both the window and
    // this object must stay alive while the view can still send events.
    window_ = window;
    gtk_widget_add_events(
        view, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    // Connected handlers run before the web view's own, so a press on the
    // resize band never reaches the page.
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_release), this);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), this);
}

std::optional<GdkWindowEdge> WindowChrome::edge_under(GtkWidget* view, double x, double y) const {
    // A maximised window has no edges to drag.
    if (gtk_window_is_maximized(window_)) return std::nullopt;
    // Measured on the view, because event->x and event->y are relative to it.
    return resize_edge_at(x, y, gtk_widget_get_allocated_width(view),
                          gtk_widget_get_allocated_height(view), RESIZE_BAND_PIXELS);
}

gboolean WindowChrome::on_press(GtkWidget* view, GdkEventButton* event, gpointer self) {
    auto* chrome = static_cast<WindowChrome*>(self);
    // GTK also reports a double click as an extra event of type GDK_2BUTTON_PRESS; the type check
    // keeps that from counting as another press.
    if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return FALSE;
    if (auto edge = chrome->edge_under(view, event->x, event->y)) {
        // The drag is handed to the window manager, which wants screen coordinates (x_root,
        // y_root) and the time of the press that caused it.
        gtk_window_begin_resize_drag(chrome->window_, *edge, int(event->button), int(event->x_root),
                                     int(event->y_root), event->time);
        return TRUE;
    }
    // Stored because begin_move runs after this event is gone, yet must pass on the button, place
    // and time of the original press.
    chrome->primary_press_ =
        Press{event->button, gint(event->x_root), gint(event->y_root), event->time};
    return FALSE;
}

gboolean WindowChrome::on_release(GtkWidget*, GdkEventButton* event, gpointer self) {
    // Once the button is up the press can no longer start a move; the event still goes on to the
    // page.
    if (event->button == GDK_BUTTON_PRIMARY)
        static_cast<WindowChrome*>(self)->primary_press_.reset();
    return FALSE;
}

gboolean WindowChrome::on_motion(GtkWidget* view, GdkEventMotion* event, gpointer self) {
    auto* chrome = static_cast<WindowChrome*>(self);
    GdkWindow* surface = gtk_widget_get_window(view);
    const auto edge = chrome->edge_under(view, event->x, event->y);
    if (!edge) {
        // Reset only when the last cursor set here was a resize cursor, so that plain movement
        // over the page leaves the page's own cursor alone.
        if (chrome->resize_cursor_shown_) gdk_window_set_cursor(surface, nullptr);
        chrome->resize_cursor_shown_ = false;
        return FALSE;
    }
    GdkCursor* cursor =
        gdk_cursor_new_from_name(gdk_window_get_display(surface), cursor_name(*edge));
    gdk_window_set_cursor(surface, cursor);
    // The GDK window holds its own reference, so ours is dropped; a theme without that cursor
    // gives null, which shows the default.
    if (cursor) g_object_unref(cursor);
    chrome->resize_cursor_shown_ = true;
    // The page would set its own cursor over ours.
    return TRUE;
}

bool WindowChrome::primary_button_held() const {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
    // A window that is not realized yet has no GDK window, and so nothing to ask about the
    // pointer.
    if (!surface) return false;
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
    GdkModifierType buttons{};
    gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &buttons);
    return buttons & GDK_BUTTON1_MASK;
}

void WindowChrome::begin_move() {
    if (!window_ || !primary_press_) return;
    // Copied and cleared before the button check, so one press starts at most one move even when
    // the page asks twice.
    const Press press = *primary_press_;
    primary_press_.reset();
    // The page's word comes a moment after the pointer started to travel.
    // When the button is up again by then, a move started now would wait for
    // a release that has already happened and swallow the next click.
    if (!primary_button_held()) return;
    gtk_window_begin_move_drag(window_, int(press.button), press.x_root, press.y_root, press.time);
}

}  // namespace vq::desktop
