#pragma once
// What the window tests need of a window manager, and no more: an X server
// without one never changes a window's state, so a maximise request would
// go unanswered. This stand-in announces the two maximised states as
// supported and answers requests for them by resizing the window to the
// screen and back, as a window manager would. Everything else (moving,
// mapping, stacking) stays with the X server and the program.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "base/result.h"

namespace vq::desktop_test {

class WindowManagerStandIn {
public:
    [[nodiscard]] static Result<std::unique_ptr<WindowManagerStandIn>> start(
        const std::string& display);
    ~WindowManagerStandIn();

private:
    WindowManagerStandIn() = default;
    void serve();

    struct State;
    std::unique_ptr<State> state_;
    std::thread thread_;
};

}  // namespace vq::desktop_test
