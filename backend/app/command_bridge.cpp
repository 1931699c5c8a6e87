/*
 * Takes a command by name with its JSON arguments, checks both against a fixed table and passes it
 * to the API routes, the host window or the recording functions. API requests go through
 * run_guarded, which turns an exception into a failure, and run_route, which takes the lock the
 * route needs. invoke() reaches them through a pool job, answer() on the calling thread. The mutex
 * and the connecting flag sit in the shared state, which jobs keep alive by their own reference.
 */
#include "app/command_bridge.h"

#include <array>
#include <future>
#include <memory>

#include "app/failure_answers.h"
#include "base/panic.h"
#include "base/version.h"

namespace vq {
namespace {

// A command's name and the arguments it requires. The table can only express required strings, at
// most two per command.
struct CommandSignature {
    std::string_view name;
    std::array<std::string_view, 2> text_arguments;  // empty names are unused slots
};

// A name that is not listed is refused. A new entry also needs its own branch further down,
// because the last branches do not test the name: an unmatched `window_` name would toggle the
// window, and another one would read a recording. The size must match the number of entries, since
// a spare slot would have an empty name that find_command could match.
constexpr std::array<CommandSignature, 9> COMMANDS{{
    {"api_get", {"path", ""}},
    {"api_post", {"path", ""}},
    {"scanner_status", {"", ""}},
    {"list_recordings", {"", ""}},
    {"save_recording_csv", {"filename", "contents"}},
    {"read_recording_csv", {"filename", ""}},
    {"window_minimize", {"", ""}},
    {"window_toggle_maximize", {"", ""}},
    {"window_close", {"", ""}},
}};

bool is_request_command(std::string_view name) {
    return name == "api_get" || name == "api_post";
}

// api_get's or api_post's path argument, read once.
ApiRequest request_of(std::string_view command, const Json& arguments) {
    // Any name other than api_get is taken as a POST, so callers test is_request_command first.
    // They also run check_arguments first, as at() and get() throw on a missing or mistyped path.
    const ApiMethod method = command == "api_get" ? ApiMethod::get : ApiMethod::post;
    return parse_api_request(method, arguments.at("path").get<std::string>());
}

Failure connect_in_progress() {
    return Failure{FailureKind::busy,
                   "Another connect is running; this request was not run. Try again once it "
                   "has answered.",
                   "Connect in progress",
                   {}};
}

// Runs the request's route under the lock its route needs. A connect holds
// the lock for up to its whole budget: while one runs, nothing else waits for
// the lock on a worker thread.
Result<JsonAnswer> run_route(SharedBackendState& shared, const ApiHandlers& handlers,
                             const ApiRequest& request) {
    // An unknown route gives null and is treated as using no state. route_api still receives the
    // null and answers with the failure, without waiting behind a connect.
    const ApiRoute* route = find_api_route(request);
    const auto answer = [&] { return route_api(route, shared.state, handlers, request); };
    switch (route ? route_state_use(*route) : StateUse::none) {
        case StateUse::none:
            return answer();
        case StateUse::shared: {
            if (shared.connecting) return fail(connect_in_progress());
            std::lock_guard lock(shared.mutex);
            // The result is complete before the guard is destroyed, so the handler runs wholly
            // under the lock.
            return answer();
        }
        case StateUse::connect: {
            // exchange() sets the flag and reports its old value in one atomic step, so of two
            // connects arriving together only one goes on. The refused one leaves before `done`
            // exists and so cannot clear the other's flag.
            if (shared.connecting.exchange(true)) return fail(connect_in_progress());
            // Clears the flag on the way out, also when the handler throws. It is declared before
            // the lock and so destroyed after it: the mutex is already free when the flag goes
            // down.
            struct Done {
                std::atomic<bool>& flag;
                ~Done() { flag = false; }
            } done{shared.connecting};
            // A connect may still wait here for a state request that already holds the lock, such
            // as a live read. The flag is up by then, so newer requests are turned away meanwhile.
            std::lock_guard lock(shared.mutex);
            return answer();
        }
    }
    return answer();
}

// A request that panics answers with its panic; unwinding has released the
// lock, so the next request runs normally.
Result<JsonAnswer> run_guarded(SharedBackendState& shared, const ApiHandlers& handlers,
                               const ApiRequest& request) {
    try {
        return run_route(shared, handlers, request);
    } catch (...) {
        // The command name is worked out from the method, so a request that came through
        // answer_request is reported under the same names.
        const char* command = request.method == ApiMethod::get ? "api_get" : "api_post";
        return fail(FailureKind::panic, std::string("Backend panic in ") + command + ": " +
                                            describe_caught_panic(std::current_exception()));
    }
}

// The pointer leads into the constant table and stays valid for the whole run. An unknown name
// gives null.
const CommandSignature* find_command(std::string_view name) {
    for (const auto& command : COMMANDS)
        if (command.name == name) return &command;
    return nullptr;
}

// The bridge's own refusals, made before any command code runs.
Status check_arguments(const CommandSignature& command, const Json& arguments) {
    const std::string name(command.name);
    // Null passes as "no arguments". With null, list_recordings is accepted, while api_get goes on
    // to the missing `path` message below.
    if (!arguments.is_object() && !arguments.is_null())
        return fail(FailureKind::bad_request,
                    "invalid arguments for command `" + name + "`: expected a JSON object");
    for (std::string_view argument : command.text_arguments) {
        if (argument.empty()) continue;
        const std::string key(argument);
        if (!arguments.is_object() || !arguments.contains(key))
            return fail(FailureKind::bad_request,
                        "command `" + name + "` missing required argument `" + key + "`");
        if (!arguments.at(key).is_string())
            return fail(FailureKind::bad_request, "invalid type for argument `" + key +
                                                      "` of command `" + name +
                                                      "`: expected a string");
    }
    // After success the listed arguments can be read as strings without further checks. Extra
    // members are ignored.
    return {};
}

// A request job answers its caller exactly once: from its run, or from its
// destructor when the pool drops it unrun.
class RequestJob {
public:
    using Work = std::function<Result<JsonAnswer>()>;
    RequestJob(Work work, CommandReply reply) : work_(std::move(work)), reply_(std::move(reply)) {}
    ~RequestJob() {
        if (!answered_)
            reply_(fail(FailureKind::task_failed,
                        "Backend task failed: the job was cancelled before it ran"));
    }
    void run() {
        auto result = work_();
        // Set before the reply is called, so that a reply that throws is not called a second time
        // by the destructor.
        answered_ = true;
        reply_(std::move(result));
    }

private:
    Work work_;
    CommandReply reply_;
    bool answered_ = false;
};

}  // namespace

std::string command_reply_text(const Result<JsonAnswer>& result) {
    // {"ok":true,"value":...}, as the library prints it, around the answer's text.
    if (result) return R"({"ok":true,"value":)" + result->text() + "}";
    return to_compact_text(Json{{"failure", failure_answer(result.error())}, {"ok", false}});
}

// The pool and the window host are kept by reference and must outlive the bridge. The handlers
// move into a shared constant object, so a job can go on using them by itself.
CommandBridge::CommandBridge(SharedState state, ApiHandlers handlers, WorkerPool& pool,
                             WindowHost& windows, RecordingCommands recordings)
    : state_(std::move(state)),
      handlers_(std::make_shared<const ApiHandlers>(std::move(handlers))),
      pool_(pool),
      windows_(windows),
      recordings_(std::move(recordings)) {}

std::string CommandBridge::scanner_status_text() {
    return "Velquist scanner backend ready v" + std::string(PROGRAM_VERSION);
}

// Only API requests go to the pool; for the other commands, and for a refusal, `reply` has been
// called by the time this returns.
void CommandBridge::invoke(std::string_view name, const Json& arguments, CommandReply reply) {
    const CommandSignature* command = find_command(name);
    if (!command)
        return reply(fail(FailureKind::bad_request, "unknown command `" + std::string(name) + "`"));
    if (auto checked = check_arguments(*command, arguments); !checked)
        return reply(fail(checked.error()));

    // The request is parsed into its own object here, so the job does not depend on `name` or
    // `arguments`, which belong to the caller.
    if (is_request_command(name)) return run_request(request_of(name, arguments), std::move(reply));
    if (name == "scanner_status") return reply(Json(scanner_status_text()));
    if (name.starts_with("window_")) return reply(run_window_command(name));
    reply(run_recording_command(name, arguments));
}

Result<JsonAnswer> CommandBridge::answer(std::string_view name, const Json& arguments) {
    // The caller waits for the answer anyway, so a request runs right here
    // instead of on a pool thread that this one would only wait for.
    if (is_request_command(name)) {
        // Not null here, because both request commands are in the table.
        const CommandSignature* command = find_command(name);
        if (auto checked = check_arguments(*command, arguments); !checked)
            return fail(checked.error());
        return answer_request(request_of(name, arguments));
    }
    // The promise is shared because a std::function must be copyable and a promise is not.
    // Commands that get this far are answered before invoke() returns, so get() finds the result
    // ready.
    auto answer = std::make_shared<std::promise<Result<JsonAnswer>>>();
    auto future = answer->get_future();
    invoke(name, arguments,
           [answer](Result<JsonAnswer> result) { answer->set_value(std::move(result)); });
    return future.get();
}

Result<JsonAnswer> CommandBridge::answer_request(const ApiRequest& request) {
    return run_guarded(*state_, *handlers_, request);
}

Result<Json> CommandBridge::call(std::string_view name, const Json& arguments) {
    return as_document(answer(name, arguments));
}

// The work captures the state and the handlers but not `this`, so a queued job does not need the
// bridge to exist any more when it runs.
std::function<Result<JsonAnswer>()> CommandBridge::request_work(ApiRequest request) const {
    SharedState state = state_;  // the work holds its own reference to the state
    return [state, handlers = handlers_, request = std::move(request)] {
        return run_guarded(*state, *handlers, request);
    };
}

// Sets the atomic flag without the mutex, because the connect that should give up is the one
// holding it.
void CommandBridge::abandon_connects() {
    state_->state.shutting_down = true;
}

void CommandBridge::run_request(ApiRequest request, CommandReply reply) {
    // Held by shared pointer, so the destructor, with its fallback answer, runs once, when the
    // last copy of the closure is gone.
    auto job = std::make_shared<RequestJob>(request_work(std::move(request)), std::move(reply));
    // When the pool refuses the job, the last reference goes with this scope
    // and the job answers "Backend task failed: ..." itself.
    pool_.submit([job] { job->run(); });
}

Result<Json> CommandBridge::run_window_command(std::string_view name) {
    if (!windows_.has_window(MAIN_WINDOW_LABEL))
        return fail(FailureKind::not_found, "Window not found");
    Status done;
    if (name == "window_minimize") {
        done = windows_.minimize(MAIN_WINDOW_LABEL);
    } else if (name == "window_close") {
        done = windows_.close(MAIN_WINDOW_LABEL);
    } else {
        // Only the toggle is left at this point. The host is asked for the current state each time
        // instead of the bridge remembering it, so the toggle starts from what the window reports.
        auto maximized = windows_.is_maximized(MAIN_WINDOW_LABEL);
        if (!maximized) return fail(maximized.error());
        done = *maximized ? windows_.unmaximize(MAIN_WINDOW_LABEL)
                          : windows_.maximize(MAIN_WINDOW_LABEL);
    }
    if (!done) return fail(done.error());
    // Success has no value of its own, so the page receives {"ok":true,"value":null}.
    return Json(nullptr);
}

Result<Json> CommandBridge::run_recording_command(std::string_view name, const Json& arguments) {
    if (name == "list_recordings") return recordings_.list();
    if (name == "save_recording_csv")
        return recordings_.save(arguments.at("filename").get<std::string>(),
                                arguments.at("contents").get<std::string>());
    return recordings_.read(arguments.at("filename").get<std::string>());
}

}  // namespace vq
