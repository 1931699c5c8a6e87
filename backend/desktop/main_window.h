#pragma once
// The main window: an undecorated GTK window filled by a web view that shows
// the page from the program's own scheme, with the bridge script injected
// and every navigation away from the page judged by navigation_policy.h.
#include <gtk/gtk.h>

#include "desktop/bridge_host.h"
#include "desktop/desktop_context.h"
#include "desktop/gtk_window_host.h"
#include "desktop/window_chrome.h"

namespace vq::desktop {

struct WindowParts {
    BridgeHost& bridge;
    GtkWindowHost& windows;
    WindowChrome& chrome;
};

// Opens the window of `application` and starts loading the page; the
// context must outlive the window.
void open_main_window(GtkApplication* application, const DesktopContext& context,
                      WindowParts parts);

}  // namespace vq::desktop
