#include "virtual_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <stdlib.h>

#include <mutex>
#include <vector>

#include "base/text.h"
#include "window_manager_stand_in.h"

namespace vq::desktop_test {
namespace {

constexpr auto SERVER_READY_WAIT = std::chrono::seconds(20);
// Between the steps of a hand's gesture, so the program sees each one.
constexpr auto INPUT_STEP = std::chrono::milliseconds(30);

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
constexpr unsigned long MOTIF_HINTS_DECORATIONS = 1UL << 1;

}  // namespace

// The tests' own connection; Xlib connections are used by one thread at a
// time.
struct VirtualDisplay::Connection {
    // Locked by VirtualDisplay's methods, not by the helpers below: they call one another, and one
    // thread cannot lock a std::mutex twice.
    std::mutex mutex;
    Display* display = nullptr;
    ~Connection() {
        if (display) XCloseDisplay(display);
    }

    Atom atom(const char* name) { return XInternAtom(display, name, False); }

    // The property's items of `format` bits (as unsigned long for 32, the
    // Xlib way), or nothing when it is not set.
    std::optional<std::vector<unsigned long>> property(Window window, const char* name, Atom type) {
        Atom actual_type;
        int actual_format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // The length is in 32-bit units, so at most 4 MiB are read and a longer value is cut. An
        // absent property leaves data null; one of another type than asked for comes back with no
        // items.
        if (XGetWindowProperty(display, window, atom(name), 0, 1 << 20, False, type, &actual_type,
                               &actual_format, &count, &after, &data) != Success ||
            !data) {
            return std::nullopt;
        }
        std::vector<unsigned long> items;
        for (unsigned long i = 0; i < count; ++i) {
            if (actual_format == 32) items.push_back(reinterpret_cast<unsigned long*>(data)[i]);
            if (actual_format == 8) items.push_back(data[i]);
        }
        XFree(data);
        return items;
    }

    std::string text_property(Window window, const char* name, Atom type) {
        auto bytes = property(window, name, type);
        if (!bytes) return {};
        return std::string(bytes->begin(), bytes->end());
    }

    TopLevel describe(Window window) {
        TopLevel top;
        top.id = window;
        top.title = text_property(window, "_NET_WM_NAME", atom("UTF8_STRING"));
        if (top.title.empty()) top.title = text_property(window, "WM_NAME", XA_STRING);
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint)) {
            top.class_name = hint.res_name ? hint.res_name : "";
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        // The attributes give a position relative to the parent; translating the window's own
        // origin gives root coordinates, which click() and drag() take.
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &top.x, &top.y,
                              &child);
        top.width = attributes.width;
        top.height = attributes.height;
        // Items {2, 0, 0, 0, 0} have the decorations flag set and a decorations value of 0, so
        // decorated becomes false. With the flag clear the value is ignored and the default of
        // true stays.
        if (auto motif = property(window, "_MOTIF_WM_HINTS", AnyPropertyType);
            motif && motif->size() >= 3 && ((*motif)[0] & MOTIF_HINTS_DECORATIONS))
            top.decorated = (*motif)[2] != 0;
        // Icon data starts with a width and a height, so a third item means there is at least one
        // pixel.
        auto icon = property(window, "_NET_WM_ICON", XA_CARDINAL);
        top.has_icon = icon && icon->size() > 2;
        if (auto states = property(window, "_NET_WM_STATE", XA_ATOM)) {
            int found = 0;
            for (unsigned long state : *states)
                if (state == atom("_NET_WM_STATE_MAXIMIZED_VERT") ||
                    state == atom("_NET_WM_STATE_MAXIMIZED_HORZ"))
                    ++found;
            top.maximized = found == 2;
        }
        return top;
    }

    std::optional<TopLevel> find_viewable(const std::string& title) {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
            return std::nullopt;
        std::optional<TopLevel> found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            TopLevel top = describe(children[i]);
            if (top.title == title) found = top;
        }
        if (children) XFree(children);
        return found;
    }
};

Result<std::unique_ptr<VirtualDisplay>> VirtualDisplay::start(int width, int height) {
    std::unique_ptr<VirtualDisplay> display(new VirtualDisplay);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd: the server takes the first free display number and
    // prints it once it accepts clients.
    auto server = e2e::ChildProcess::start(
        {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
    if (!server) return fail(server.error().prefixed("cannot start Xvfb: "));
    // Handed over before the first wait, so an early return from here on destroys display and
    // thereby stops the server.
    display->server_ = std::move(*server);
    auto line = display->server_->read_line(SteadyClock::now() + SERVER_READY_WAIT);
    // A line of "7" leads to the name ":7"; a failed read and text that is no number both end in
    // the error below.
    const auto number = line ? text::parse_u32(text::trim(*line)) : std::nullopt;
    if (!number)
        return fail(
            FailureKind::system,
            "Xvfb gave no display number: " +
                (line ? *line : line.error().text + "; " + display->server_->error_output()));
    display->name_ = ":" + std::to_string(*number);
    display->width_ = width;
    display->height_ = height;

    // Windows come and go while the tests look at them; a request about one
    // that has just gone is an answer, not a reason to end the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display->connection_ = std::make_unique<Connection>();
    display->connection_->display = XOpenDisplay(display->name_.c_str());
    if (!display->connection_->display)
        return fail(FailureKind::system, "cannot open display " + display->name_);
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(display->connection_->display, &event_base, &error_base, &major,
                             &minor))
        return fail(FailureKind::system, "Xvfb on " + display->name_ + " has no XTEST extension");
    auto window_manager = WindowManagerStandIn::start(display->name_);
    if (!window_manager) return std::unexpected(window_manager.error());
    display->window_manager_ = std::move(*window_manager);
    return display;
}

VirtualDisplay::~VirtualDisplay() {
    window_manager_.reset();
    connection_.reset();
    if (server_) server_->stop(std::chrono::seconds(5));
}

Result<TopLevel> VirtualDisplay::wait_for_window(const std::string& title,
                                                 SteadyClock::time_point deadline) {
    for (;;) {
        {
            // Held for one look only, so other threads can use the connection during the sleep.
            // The deadline is checked after looking, so even one already past gets one try.
            std::lock_guard lock(connection_->mutex);
            if (auto found = connection_->find_viewable(title)) return *found;
        }
        if (SteadyClock::now() >= deadline)
            return fail(FailureKind::system,
                        "no window titled \"" + title + "\" appeared on " + name_);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Result<TopLevel> VirtualDisplay::window(unsigned long id) {
    std::lock_guard lock(connection_->mutex);
    // Checked first because describe() reports no failure of its own.
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(connection_->display, id, &attributes))
        return fail(FailureKind::system, "window " + std::to_string(id) + " is gone");
    return connection_->describe(Window(id));
}

void VirtualDisplay::click(Point at, int times) {
    std::lock_guard lock(connection_->mutex);
    Display* x = connection_->display;
    XTestFakeMotionEvent(x, 0, at.x, at.y, CurrentTime);
    // Without the flush the request could sit in Xlib's buffer during the sleep and reach the
    // server together with the next one.
    XFlush(x);
    std::this_thread::sleep_for(INPUT_STEP);
    for (int i = 0; i < times; ++i) {
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        XFlush(x);
        std::this_thread::sleep_for(INPUT_STEP);
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        XFlush(x);
        std::this_thread::sleep_for(INPUT_STEP);
    }
}

void VirtualDisplay::drag(Point from, Point to) {
    std::lock_guard lock(connection_->mutex);
    Display* x = connection_->display;
    XTestFakeMotionEvent(x, 0, from.x, from.y, CurrentTime);
    XFlush(x);
    std::this_thread::sleep_for(INPUT_STEP);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XFlush(x);
    // The window starts moving once the page has seen the press; give it a
    // moment, then move in steps as a hand would.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    constexpr int STEPS = 10;
    // Multiplying before dividing keeps rounding from adding up and makes the last step exact:
    // from 100 to 205, step 1 gives 110, step 2 gives 121 and step 10 gives 205.
    for (int step = 1; step <= STEPS; ++step) {
        XTestFakeMotionEvent(x, 0, from.x + (to.x - from.x) * step / STEPS,
                             from.y + (to.y - from.y) * step / STEPS, CurrentTime);
        XFlush(x);
        std::this_thread::sleep_for(INPUT_STEP);
    }
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
    std::this_thread::sleep_for(INPUT_STEP);
}

// Existing values are overwritten. The XDG folders are unset so that programs fall back to the
// standard defaults below home.
void use_session_environment(const VirtualDisplay& display, const std::string& home) {
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velquist-test-bus", 1);
    for (const char* name :
         {"WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        ::unsetenv(name);
}

}  // namespace vq::desktop_test
