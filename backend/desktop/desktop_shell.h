#pragma once
// The GTK application around the main window: created at start-up, run once
// the window's context is ready, and ended when the window has closed.
#include <gtk/gtk.h>

#include "app/command_bridge.h"
#include "app/worker_pool.h"
#include "base/result.h"
#include "desktop/bridge_host.h"
#include "desktop/desktop_context.h"
#include "desktop/gtk_window_host.h"

namespace vq::desktop {

class DesktopShell {
public:
    DesktopShell();  // the application, not yet connected to a display
    ~DesktopShell();
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    // Opens the main window and runs the event loop until it has closed.
    // Fails when there is no display or the application cannot run.
    [[nodiscard]] Status run(const DesktopContext& context, CommandBridge& commands,
                             WorkerPool& pool, GtkWindowHost& windows, BridgeHost::Instant started);

private:
    GtkApplication* application_;
};

}  // namespace vq::desktop
