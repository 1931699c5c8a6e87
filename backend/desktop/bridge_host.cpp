/*
 * Receives the page's script messages on the GTK main thread, checks where they come from and
 * passes them on. A call goes from on_invoke to invoke, which first wraps the reply in a callback,
 * then checks the page address and the token, and hands the command to the table directly or
 * through the worker pool. The answer comes back through deliver on the main thread. Window
 * gestures take the shorter path through run_gesture and get no reply.
 */
#include "desktop/bridge_host.h"

#include <memory>

#include "base/log.h"
#include "base/panic.h"
#include "desktop/bridge_protocol.h"
#include "desktop/page_scheme.h"

namespace vq::desktop {
namespace {

// File access of the recording commands stays off the GTK main thread too.
bool runs_on_worker_pool(std::string_view command) {
    return command == "list_recordings" || command == "save_recording_csv" ||
           command == "read_recording_csv";
}

std::string text_of(JSCValue* value) {
    // A message that is not a string becomes empty text, which the protocol reader then refuses as
    // no JSON object.
    if (!jsc_value_is_string(value)) return {};
    gchar* text = jsc_value_to_string(value);
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

// One answer on its way back to the page: the page's pending promise and
// the JavaScript context its answer value is made in. Both are GObjects of
// the main thread, so they are only touched there.
struct PendingAnswer {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::string text;
    std::function<void()> on_delivered;
};

// Takes ownership of the answer and gives back the two references taken in answer_on_main_thread,
// so it must run exactly once for each answer.
gboolean deliver(gpointer data) {
    std::unique_ptr<PendingAnswer> answer(static_cast<PendingAnswer*>(data));
    JSCValue* value = jsc_value_new_string(answer->context, answer->text.c_str());
    webkit_script_message_reply_return_value(answer->reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(answer->reply);
    g_object_unref(answer->context);
    if (answer->on_delivered) answer->on_delivered();
    // Asking to continue instead would make GLib call this again with the answer already freed.
    return G_SOURCE_REMOVE;
}

}  // namespace

BridgeHost::BridgeHost(CommandBridge& commands, WorkerPool& pool, GtkWindowHost& windows,
                       WindowChrome& chrome, std::string token, Instant started)
    : commands_(commands),
      pool_(pool),
      windows_(windows),
      chrome_(chrome),
      token_(std::move(token)),
      started_(started) {}

void BridgeHost::attach(WebKitWebView* view) {
    view_ = view;
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    const std::string invoke_signal =
        "script-message-with-reply-received::" + std::string(INVOKE_CHANNEL);
    const std::string window_signal = "script-message-received::" + std::string(WINDOW_CHANNEL);
    // Handlers are connected before the channels are registered, so that no message can arrive
    // while nothing listens.
    g_signal_connect(manager, invoke_signal.c_str(), G_CALLBACK(on_invoke), this);
    g_signal_connect(manager, window_signal.c_str(), G_CALLBACK(on_window_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager, std::string(INVOKE_CHANNEL).c_str(), nullptr);
    webkit_user_content_manager_register_script_message_handler(
        manager, std::string(WINDOW_CHANNEL).c_str());
}

gboolean BridgeHost::on_invoke(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self) {
    // An exception must not unwind through the C frames of GLib that called this.
    try {
        static_cast<BridgeHost*>(self)->invoke(message, reply);
    } catch (...) {
        // Logged by the panic machinery; the page's promise then settles
        // with WebKit's "no answer" when the reply is dropped.
        describe_caught_panic(std::current_exception());
    }
    return TRUE;
}

void BridgeHost::on_window_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                   gpointer self) {
    try {
        static_cast<BridgeHost*>(self)->run_gesture(webkit_javascript_result_get_js_value(message));
    } catch (...) {
        describe_caught_panic(std::current_exception());
    }
}

bool BridgeHost::from_own_page() const {
    // Before attach, or while the view has no address, this yields false and calls are refused.
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri && is_page_uri(uri);
}

CommandReply BridgeHost::answer_on_main_thread(JSCValue* message, WebKitScriptMessageReply* reply) {
    // The context and the reply must outlive the signal handler when a pool thread answers later,
    // so each gets a reference of its own here.
    auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    webkit_script_message_reply_ref(reply);
    std::function<void()> on_delivered;
    // The first call to arrive claims the log line, even if it is refused or a later call is
    // answered sooner.
    if (!first_answer_logged_) {
        first_answer_logged_ = true;
        on_delivered = [started = started_] {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            log::line("desktop", "first bridge call answered " + std::to_string(waited.count()) +
                                     " ms after start");
        };
    }
    // The command table answers exactly once, from whichever thread ran it.
    return [reply, context, on_delivered](Result<JsonAnswer> result) {
        auto* answer = new PendingAnswer{reply, context, command_reply_text(result), on_delivered};
        // Runs deliver at once when already on the main thread, otherwise queues it for the main
        // loop.
        g_main_context_invoke(nullptr, deliver, answer);
    };
}

void BridgeHost::invoke(JSCValue* message, WebKitScriptMessageReply* reply) {
    CommandReply answer = answer_on_main_thread(message, reply);
    if (!from_own_page()) {
        log::line("desktop", "refused a bridge call while showing another page");
        return answer(fail(FailureKind::denied, std::string(FOREIGN_CALL_FAILURE)));
    }
    auto call = read_bridge_call(text_of(message), token_);
    if (!call) return answer(fail(call.error()));
    if (!runs_on_worker_pool(call->command))
        return commands_.invoke(call->command, call->arguments, std::move(answer));
    // The answer is copied here, not moved, because the branch below still needs it when the pool
    // refuses the job.
    auto job = [&commands = commands_, call = std::move(*call), answer]() mutable {
        commands.invoke(call.command, call.arguments, std::move(answer));
    };
    if (!pool_.submit(std::move(job)))
        answer(fail(FailureKind::task_failed, "Backend task failed: the worker pool has stopped"));
}

void BridgeHost::run_gesture(JSCValue* message) {
    if (!from_own_page()) return;
    auto gesture = read_window_gesture(text_of(message), token_);
    if (!gesture) {
        log::line("desktop", gesture.error().text);
        return;
    }
    if (*gesture == WindowGesture::start_drag) return chrome_.begin_move();
    // This channel has no reply, so a failed toggle is reported only in the log.
    if (auto toggled = windows_.toggle_maximize(MAIN_WINDOW_LABEL); !toggled)
        log::line("desktop", "toggle maximise failed: " + toggled.error().text);
}

}  // namespace vq::desktop
