/*
 * Plays the part of a window manager on a test display, limited to maximising and restoring
 * windows. start() connects, announces the supported states on the root window and only then
 * launches a thread that runs serve(). From there the thread alone uses the X connection: it turns
 * client messages into state and size changes, and puts maximised windows back when they change
 * size. The destructor wakes the thread through an eventfd and joins it before the state is
 * released.
 */
#include "window_manager_stand_in.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <vector>

namespace vq::desktop_test {
namespace {

// _NET_WM_STATE actions.
constexpr long STATE_REMOVE = 0;
constexpr long STATE_ADD = 1;
constexpr long STATE_TOGGLE = 2;

struct Geometry {
    int x, y;
    unsigned width, height;
};

}  // namespace

// Shared without a lock: start() fills it before the thread exists, and afterwards the destructor
// touches only stop_fd until the thread is joined.
struct WindowManagerStandIn::State {
    Display* display = nullptr;
    int stop_fd = -1;
    Window check_window = 0;
    Atom net_wm_state = 0, maximized_vert = 0, maximized_horz = 0;
    // Doubles as the record of what is maximised: a window counts as maximised exactly while it
    // has an entry here.
    std::map<Window, Geometry> restore;  // geometry before maximising

    ~State() {
        if (display) XCloseDisplay(display);
        if (stop_fd >= 0) ::close(stop_fd);
    }

    Atom atom(const char* name) { return XInternAtom(display, name, False); }

    // Tells clients that a window manager supporting the maximised states
    // runs, so they send their requests to the root window.
    void announce() {
        Window root = DefaultRootWindow(display);
        // Never mapped, so it stays invisible and find_viewable() skips it. Clients follow the
        // root's property to this window and expect the same property there, as proof that the
        // manager is alive.
        check_window = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
        const Atom check = atom("_NET_SUPPORTING_WM_CHECK");
        for (Window w : {root, check_window})
            XChangeProperty(display, w, check, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&check_window), 1);
        const std::string name = "velquist-test-window-manager";
        XChangeProperty(display, check_window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(name.data()),
                        int(name.size()));
        Atom supported[] = {net_wm_state, maximized_vert, maximized_horz};
        XChangeProperty(display, root, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(supported), 3);
        // Brings ConfigureNotify and DestroyNotify for the root's children, and the state requests
        // that clients send to the root. Redirection is not selected, so the server still carries
        // out clients' own map and resize requests and nothing here has to answer them.
        XSelectInput(display, root, SubstructureNotifyMask);
        XFlush(display);
    }

    bool is_maximized(Window window) { return restore.contains(window); }

    void set_maximized(Window window, bool maximize) {
        // A repeated request must stop here: saving the geometry again would replace the original
        // with the full-screen one.
        if (maximize == is_maximized(window)) return;
        if (maximize) {
            Window root, child;
            int x, y;
            unsigned width, height, border, depth;
            XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth);
            XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
            restore[window] = {x, y, width, height};
            // The state first, then the size, as window managers do: a
            // client that sees the new size before the state may fight it.
            Atom states[] = {maximized_vert, maximized_horz};
            XChangeProperty(display, window, net_wm_state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(states), 2);
            XMoveResizeWindow(display, window, 0, 0, screen_width(), screen_height());
        } else {
            // The entry has to be gone by the time the ConfigureNotify of this resize is handled,
            // or keep_maximized() would stretch the window again.
            const Geometry before = restore[window];
            restore.erase(window);
            XChangeProperty(display, window, net_wm_state, XA_ATOM, 32, PropModeReplace, nullptr,
                            0);
            XMoveResizeWindow(display, window, before.x, before.y, before.width, before.height);
        }
        XFlush(display);
    }

    unsigned screen_width() { return unsigned(DisplayWidth(display, DefaultScreen(display))); }
    unsigned screen_height() { return unsigned(DisplayHeight(display, DefaultScreen(display))); }

    // A window manager keeps a maximised window at the screen's size even
    // when its client asks for another one (which GTK may do until it has
    // seen the new state).
    void keep_maximized(const XConfigureEvent& configured) {
        if (!is_maximized(configured.window)) return;
        // Ends the exchange: on a 1280x800 screen, a client's change to 640x480 is answered with a
        // resize to 1280x800, and the event from that resize returns here.
        if (configured.x == 0 && configured.y == 0 &&
            unsigned(configured.width) == screen_width() &&
            unsigned(configured.height) == screen_height())
            return;
        XMoveResizeWindow(display, configured.window, 0, 0, screen_width(), screen_height());
        XFlush(display);
    }

    void handle(const XClientMessageEvent& message) {
        if (message.message_type != net_wm_state) return;
        const bool names_maximize =
            Atom(message.data.l[1]) == maximized_vert || Atom(message.data.l[1]) == maximized_horz;
        if (!names_maximize) return;
        const long action = message.data.l[0];
        const bool now = is_maximized(message.window);
        if (action == STATE_ADD) set_maximized(message.window, true);
        if (action == STATE_REMOVE) set_maximized(message.window, false);
        if (action == STATE_TOGGLE) set_maximized(message.window, !now);
    }
};

Result<std::unique_ptr<WindowManagerStandIn>> WindowManagerStandIn::start(
    const std::string& display) {
    std::unique_ptr<WindowManagerStandIn> stand_in(new WindowManagerStandIn);
    stand_in->state_ = std::make_unique<State>();
    State& state = *stand_in->state_;
    state.display = XOpenDisplay(display.c_str());
    if (!state.display)
        return fail(FailureKind::system, "window manager stand-in: cannot open display " + display);
    state.stop_fd = ::eventfd(0, EFD_CLOEXEC);
    state.net_wm_state = state.atom("_NET_WM_STATE");
    state.maximized_vert = state.atom("_NET_WM_STATE_MAXIMIZED_VERT");
    state.maximized_horz = state.atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    state.announce();
    // The raw pointer stays valid because moving the unique_ptr does not move the object, and the
    // destructor joins the thread.
    stand_in->thread_ = std::thread([raw = stand_in.get()] { raw->serve(); });
    return stand_in;
}

WindowManagerStandIn::~WindowManagerStandIn() {
    const std::uint64_t one = 1;
    if (::write(state_->stop_fd, &one, sizeof one) < 0) {
        // The thread is not listening any more; nothing to wake.
    }
    // Not joinable when start() failed before launching the thread.
    if (thread_.joinable()) thread_.join();
}

void WindowManagerStandIn::serve() {
    State& state = *state_;
    const int x_fd = ConnectionNumber(state.display);
    for (;;) {
        // Drained before polling, because Xlib may already have read events into its own queue;
        // the socket would then look idle and poll() could block with work waiting.
        while (XPending(state.display)) {
            XEvent event;
            XNextEvent(state.display, &event);
            if (event.type == ClientMessage) state.handle(event.xclient);
            if (event.type == ConfigureNotify) state.keep_maximized(event.xconfigure);
            // The server can reuse a window id, and a leftover entry would make the new window
            // count as maximised.
            if (event.type == DestroyNotify) state.restore.erase(event.xdestroywindow.window);
        }
        pollfd waits[] = {{x_fd, POLLIN, 0}, {state.stop_fd, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) continue;
        // The eventfd is never read, so a stop request written while events were being handled is
        // still seen here.
        if (waits[1].revents) return;
    }
}

}  // namespace vq::desktop_test
