#pragma once
// The command table: the page reaches the backend only through these named
// commands, each called with a JSON object of arguments and answered with a
// JSON value or a failure text. api_get and api_post hold the state lock for
// the whole request when their route uses the state (api_router.h), one
// connect at a time; invoke() moves them to the worker pool at once, call()
// runs them on its own thread. The other commands answer on the calling
// thread without touching the state.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/api_router.h"
#include "app/backend_state.h"
#include "app/json_answer.h"
#include "app/window_host.h"
#include "app/worker_pool.h"
#include "base/json.h"
#include "base/result.h"

namespace vq {

using CommandReply = std::function<void(Result<JsonAnswer>)>;

// The recording commands; they use neither the backend state nor its lock.
struct RecordingCommands {
    std::function<Result<Json>()> list;
    std::function<Result<Json>(const std::string& filename, const std::string& contents)> save;
    std::function<Result<Json>(const std::string& filename)> read;
};

// What the window's bridge hands its page for a command's result:
// {"ok":true,"value":<answer>}, or {"failure":<failure_answer>,"ok":false}
// with the failure as the local server's error body carries it.
std::string command_reply_text(const Result<JsonAnswer>& result);

class CommandBridge {
public:
    CommandBridge(SharedState state, ApiHandlers handlers, WorkerPool& pool, WindowHost& windows,
                  RecordingCommands recordings);

    // Runs the command; `reply` is called exactly once, possibly on a worker
    // thread. Unknown commands and missing or mistyped arguments are refused
    // before any command code runs.
    void invoke(std::string_view name, const Json& arguments, CommandReply reply);

    // The answer invoke() would give, waited for; api_get and api_post run on
    // the calling thread (the HTTP server's worker), not on the pool.
    Result<JsonAnswer> answer(std::string_view name, const Json& arguments);
    // An /api/ request as the HTTP server has read it, answered on the
    // calling thread through the same route table as api_get and api_post.
    Result<JsonAnswer> answer_request(const ApiRequest& request);
    // The same answer as a document.
    Result<Json> call(std::string_view name, const Json& arguments);

    static std::string scanner_status_text();

    // At shutdown: a connect under way gives up within its exchange time-out.
    void abandon_connects();

private:
    std::function<Result<JsonAnswer>()> request_work(ApiRequest request) const;
    void run_request(ApiRequest request, CommandReply reply);
    Result<Json> run_window_command(std::string_view name);
    Result<Json> run_recording_command(std::string_view name, const Json& arguments);

    SharedState state_;
    std::shared_ptr<const ApiHandlers> handlers_;  // shared with running jobs
    WorkerPool& pool_;
    WindowHost& windows_;
    RecordingCommands recordings_;
};

}  // namespace vq
