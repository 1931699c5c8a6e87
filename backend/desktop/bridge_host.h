#pragma once
// The command bridge inside the web view: the two script message channels
// of bridge_protocol.h, wired to the command table. Requests and the
// recording commands run on the worker pool; the window commands and
// scanner_status answer at once on the GTK main thread, so a window button
// works while a connect holds the state lock. Answers from the pool are
// handed back to the main thread before they reach the page.
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

#include "app/command_bridge.h"
#include "app/worker_pool.h"
#include "desktop/gtk_window_host.h"
#include "desktop/window_chrome.h"

namespace vq::desktop {

class BridgeHost {
public:
    using Instant = std::chrono::steady_clock::time_point;

    // `started` is when the program started: the first answered call is
    // logged with the time since then.
    BridgeHost(CommandBridge& commands, WorkerPool& pool, GtkWindowHost& windows,
               WindowChrome& chrome, std::string token, Instant started);

    // Registers both channels on the view's content manager.
    void attach(WebKitWebView* view);

private:
    static gboolean on_invoke(WebKitUserContentManager*, JSCValue* message,
                              WebKitScriptMessageReply* reply, gpointer self);
    // One-way messages still come as the older result type in this API.
    static void on_window_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                  gpointer self);

    void invoke(JSCValue* message, WebKitScriptMessageReply* reply);
    void run_gesture(JSCValue* message);
    bool from_own_page() const;
    CommandReply answer_on_main_thread(JSCValue* message, WebKitScriptMessageReply* reply);

    CommandBridge& commands_;
    WorkerPool& pool_;
    GtkWindowHost& windows_;
    WindowChrome& chrome_;
    std::string token_;
    Instant started_;
    WebKitWebView* view_ = nullptr;
    bool first_answer_logged_ = false;  // main thread only
};

}  // namespace vq::desktop
