/*
 * Builds the main window and wires the web view inside it to the rest of the program. Requests for
 * the page's own scheme are answered from compiled-in files, and navigations are judged first and
 * then allowed, downloaded, handed to the browser or refused. Everything is connected before the
 * start address is loaded, because the first load already needs the scheme, the injected script
 * and the handlers. The desktop context is used by pointer from the handlers and must outlive the
 * window.
 */
#include "desktop/main_window.h"

#include <webkit2/webkit2.h>

#include "base/log.h"
#include "desktop/downloads.h"
#include "desktop/navigation_policy.h"
#include "desktop/page_scheme.h"
#include "desktop/test_script.h"

namespace vq::desktop {
namespace {

// The data pointer is the VIN service given at registration. It is needed for each request, since
// the page's security policy is built from it.
void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& vin_service = *static_cast<const VinService*>(data);
    const AssetAnswer answer =
        answer_asset_request(webkit_uri_scheme_request_get_uri(request), vin_service);
    // The bytes are compiled in and live as long as the program: no copy.
    GInputStream* body = g_memory_input_stream_new_from_data(answer.body.data(),
                                                             gssize(answer.body.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(body, gint64(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, guint(answer.status), answer.reason.c_str());
    // The headers replace everything set before, content type included.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // An empty policy means no header, as for scripts, rather than a header without content.
    if (!answer.security_policy.empty())
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    answer.security_policy.c_str());
    // The response takes over the headers, which is why they are not released below, unlike the
    // response and the stream.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(body);
}

// Must run before the view loads anything, or the page's scheme would be unknown to WebKit. The
// service is kept by address and not copied. The const is cast away only to fit GLib's untyped
// pointer, and on_page_request reads it as const again.
void prepare_web_context(WebKitWebContext* context, const VinService& vin_service) {
    const std::string scheme(PAGE_SCHEME);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_page_request,
                                           const_cast<VinService*>(&vin_service), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so the page may use the clipboard; CORS-enabled, so its module
    // scripts load from it.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // One page, no back-and-forth browsing: the smallest caches do.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    save_downloads_in_downloads_folder(context);
}

// The script holds the bridge token, so it goes only into the top frame and only into pages
// matching the pattern, not into embedded frames. Injecting it at document start puts the bridge
// in place before the page's own scripts look for it. The caller owns the returned manager.
WebKitUserContentManager* bridge_content(const DesktopContext& context) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    const std::string pattern(PAGE_URI_PATTERN);
    const gchar* allowed[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(context.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The manager keeps its own reference to the script.
    webkit_user_script_unref(script);
    return manager;
}

// Clipboard access here goes together with registering the scheme as secure in
// prepare_web_context. The caller owns the returned settings.
WebKitSettings* page_settings() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The page is tables, text and one small live graph: software rendering
    // draws it as fast as the adapter delivers values, starts sooner and
    // keeps the web process about 100 MB smaller than a GL pipeline (which,
    // without a GPU, is a software GL driver anyway), and it is immune to
    // the GPU driver trouble that leaves web views blank.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
}

// What on_decide_policy needs besides the event: the parent window for opening an address, and
// whether a test script is in use.
struct PolicyContext {
    GtkWindow* window;
    bool test_mode;
};

void open_externally(const PolicyContext& policy, const char* uri) {
    // Tests never start a browser; the line shows that one would open.
    if (policy.test_mode) {
        log::line("desktop", std::string("test mode: not opening ") + uri + " in the browser");
        return;
    }
    // GTK fills in the error only when it answers FALSE, and it is then ours to free.
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(policy.window, uri, GDK_CURRENT_TIME, &error)) {
        log::line("desktop", std::string("cannot open ") + uri + ": " + error->message);
        g_error_free(error);
    }
}

// TRUE tells WebKit that the decision has been taken, so each verdict below must end in use,
// download or ignore. A branch that did none of these would leave the navigation hanging.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    // Responses are left to WebKit's default handling. The check has to come first, because a
    // response decision is not a navigation decision and the cast below would be wrong for it.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Both conditions are needed: a script can set off a link by itself, which has the type of a
    // clicked link but no user gesture behind it. Such a navigation counts as Initiator::other and
    // so does not reach the browser.
    const bool clicked = webkit_navigation_action_get_navigation_type(action) ==
                             WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                         webkit_navigation_action_is_user_gesture(action);
    NavigationVerdict verdict =
        judge_navigation(uri ? uri : "", clicked ? Initiator::user_click : Initiator::other);
    // The page never opens a second window of its own.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
        verdict == NavigationVerdict::allow)
        verdict = NavigationVerdict::refuse;
    // For a new window only "allow" was turned into "refuse" above, so a clicked https link that
    // asks for its own window still opens in the browser.
    switch (verdict) {
        case NavigationVerdict::allow:
            webkit_policy_decision_use(decision);
            break;
        case NavigationVerdict::download:
            webkit_policy_decision_download(decision);
            break;
        case NavigationVerdict::open_externally:
            open_externally(*static_cast<PolicyContext*>(data), uri);
            // The address has gone to the browser, and ignoring it here keeps the view on its
            // page.
            webkit_policy_decision_ignore(decision);
            break;
        case NavigationVerdict::refuse:
            log::line("desktop", std::string("refused to navigate to ") + (uri ? uri : "?"));
            webkit_policy_decision_ignore(decision);
            break;
    }
    return TRUE;
}

// The window and the view outlive the web process. Reloading starts a new one, in which the bridge
// script is injected again, but whatever state the page held in memory is gone.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
    log::line("desktop", reason == WEBKIT_WEB_PROCESS_CRASHED
                             ? "the page's web process crashed; reloading the page"
                             : "the page's web process ran out of memory; reloading the page");
    webkit_web_view_reload(view);
}

// FALSE lets WebKit go on with its own handling of the failure; this handler only adds the log
// line.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    log::line("desktop", std::string("cannot load ") + uri + ": " + error->message);
    return FALSE;
}

// The icon is set by name for themes that have it, and also as a picture drawn from the
// compiled-in SVG.
void set_window_icon(GtkWindow* window, const DesktopContext& context) {
    gtk_window_set_icon_name(window, context.window.application_id.c_str());
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/svg+xml", nullptr);
    // There is no loader when gdk-pixbuf has no SVG support installed; the window then keeps the
    // named icon.
    if (!loader) return;
    const auto* bytes = reinterpret_cast<const guchar*>(context.icon_svg.data());
    // The picture is complete only once the loader has closed without an error, so it is fetched
    // after that. It belongs to the loader, and the window takes its own reference before the
    // loader is released.
    if (gdk_pixbuf_loader_write(loader, bytes, context.icon_svg.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader))
            gtk_window_set_icon(window, icon);
    } else {
        // A loader must be closed before it is released, after a failed write as well. Closing it
        // again does no harm.
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

// Being an application window, it keeps the application running while it exists; when it is
// destroyed, g_application_run in DesktopShell::run can return.
GtkWindow* new_window(GtkApplication* application, const DesktopContext& context) {
    GtkWindow* window = GTK_WINDOW(gtk_application_window_new(application));
    gtk_window_set_title(window, context.window.title.c_str());
    gtk_window_set_default_size(window, context.window.width, context.window.height);
    gtk_window_set_resizable(window, TRUE);
    // The page draws the title bar and the window buttons.
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    set_window_icon(window, context);
    return window;
}

}  // namespace

void open_main_window(GtkApplication* application, const DesktopContext& context,
                      WindowParts parts) {
    const bool test_mode = context.test_script.has_value();
    // The default context belongs to WebKit, so there is no reference to release here.
    WebKitWebContext* web_context = webkit_web_context_get_default();
    prepare_web_context(web_context, context.vin_service);

    WebKitUserContentManager* content = bridge_content(context);
    WebKitSettings* settings = page_settings();
    // The web context and the content manager can only be given while the view is being
    // constructed, hence the general g_object_new. The view holds its own references, so ours are
    // dropped right after.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", content, "settings", settings,
                                              nullptr));
    g_object_unref(content);
    g_object_unref(settings);

    GtkWindow* window = new_window(application, context);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    // Lives as long as the window, which is as long as the process.
    auto* policy = new PolicyContext{window, test_mode};
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), policy);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);

    // From here on parts.windows.window() answers this window, which is how a repeated activation
    // and a termination signal find it.
    parts.windows.attach(window, context.window.label);
    parts.chrome.attach(window, GTK_WIDGET(view));
    parts.bridge.attach(view);
    // Hooked up before the load starts, so that the end of loading cannot be missed.
    if (context.test_script) run_test_script_once_loaded(view, *context.test_script);

    // This first navigation passes through on_decide_policy as well, and is allowed there as an
    // address of the page itself.
    webkit_web_view_load_uri(view, context.start_uri.c_str());
    gtk_widget_show_all(GTK_WIDGET(window));
}

}  // namespace vq::desktop
