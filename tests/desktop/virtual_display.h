#pragma once
// An X server of our own for the window tests (Xvfb on a display number it
// picks itself, so tests that run side by side never share one), a stand-in
// for the window manager, and what the tests read and do on that display:
// the top-level windows as the X server sees them, and real pointer input
// through the XTEST extension.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/result.h"
#include "e2e/child_process.h"

namespace vq::desktop_test {

using e2e::SteadyClock;

// A top-level window as the X server and a window manager would see it.
struct TopLevel {
    unsigned long id = 0;
    std::string title;       // _NET_WM_NAME, else WM_NAME
    std::string class_name;  // WM_CLASS instance name
    int x = 0, y = 0, width = 0, height = 0;
    bool decorated = true;   // false when _MOTIF_WM_HINTS asks for no decorations
    bool has_icon = false;   // _NET_WM_ICON set
    bool maximized = false;  // _NET_WM_STATE carries both maximised states
};

struct Point {
    int x = 0, y = 0;
};

class WindowManagerStandIn;

class VirtualDisplay {
public:
    [[nodiscard]] static Result<std::unique_ptr<VirtualDisplay>> start(int width, int height);
    ~VirtualDisplay();

    const std::string& name() const { return name_; }  // ":7"
    int width() const { return width_; }
    int height() const { return height_; }

    // The mapped top-level window titled `title`, once it is there.
    [[nodiscard]] Result<TopLevel> wait_for_window(const std::string& title,
                                                   SteadyClock::time_point deadline);
    [[nodiscard]] Result<TopLevel> window(unsigned long id);

    // Waits until `accept(window)` holds and returns the window then, or the
    // last state seen when it never did.
    template <class Accept>
    TopLevel wait_until(unsigned long id, SteadyClock::time_point deadline, Accept accept) {
        TopLevel last;
        for (;;) {
            if (auto seen = window(id)) last = *seen;
            if (accept(last) || SteadyClock::now() >= deadline) return last;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Primary button, at root coordinates, as a user's hand would.
    void click(Point at, int times);
    void drag(Point from, Point to);

private:
    VirtualDisplay() = default;

    std::optional<e2e::ChildProcess> server_;
    std::string name_;
    int width_ = 0, height_ = 0;
    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<WindowManagerStandIn> window_manager_;
};

// Sets this process's environment, which the programs it starts inherit, to
// that of a desktop session on `display` with `home` as the home folder: no
// session bus and no accessibility bus to find or start, nothing from the
// caller's own desktop.
void use_session_environment(const VirtualDisplay& display, const std::string& home);

}  // namespace vq::desktop_test
