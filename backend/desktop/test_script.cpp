/*
 * Runs one script in the loaded page and prints one line for its outcome.
 * run_test_script_once_loaded leaves a PendingScript with the load-changed handler, which waits
 * for the page's own address, disconnects itself and hands the script to WebKit; on_script_done
 * then prints the result or the error.
 */
#include "desktop/test_script.h"

#include <cstdio>
#include <memory>

#include "desktop/page_scheme.h"

namespace vq::desktop {
namespace {

// WebKit reports the load finished before the page's module scripts have
// run; the script starts once the page's own start-up is done.
constexpr std::string_view AFTER_PAGE_LOAD =
    "if (document.readyState !== 'complete')\n"
    "  await new Promise((loaded) => addEventListener('load', loaded, { once: true }));\n";

// Heap-allocated because it must outlive the call that sets it up; on_load_changed takes ownership
// and frees it.
struct PendingScript {
    std::string script;
    gulong handler = 0;
};

void print_line(std::string_view prefix, std::string_view text) {
    std::string line(prefix);
    line.append(text).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed at once, since output to a pipe is otherwise buffered and a waiting reader would not
    // see the line.
    std::fflush(stdout);
}

void on_script_done(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    // No value means the script threw or could not run; the message then comes from the GError,
    // which is ours to free.
    if (!value) {
        print_line(TEST_FAILURE_PREFIX, error ? error->message : "no value");
        if (error) g_error_free(error);
        return;
    }
    gchar* json = jsc_value_to_json(value, 0);
    print_line(TEST_RESULT_PREFIX, json ? json : "null");
    g_free(json);
    g_object_unref(value);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* pending = static_cast<PendingScript*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    if (event != WEBKIT_LOAD_FINISHED || !uri || !is_page_uri(uri)) return;
    // Disconnected before the script starts, so a later reload neither runs it again nor touches
    // the freed PendingScript.
    g_signal_handler_disconnect(view, pending->handler);
    std::unique_ptr<PendingScript> owned(pending);
    webkit_web_view_call_async_javascript_function(view, owned->script.c_str(), -1, nullptr,
                                                   nullptr, "velquist-test-script", nullptr,
                                                   on_script_done, nullptr);
}

}  // namespace

void run_test_script_once_loaded(WebKitWebView* view, std::string script) {
    auto* pending = new PendingScript{std::string(AFTER_PAGE_LOAD) + script};
    // The handler id exists only after connecting, so it is filled in afterwards for the callback
    // to disconnect itself.
    pending->handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), pending);
}

}  // namespace vq::desktop
