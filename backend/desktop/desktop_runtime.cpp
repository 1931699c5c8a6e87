#include "desktop/desktop_runtime.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>

#include "app/backend_handlers.h"
#include "app/command_bridge.h"
#include "app/devices.h"
#include "app/recording_commands.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/panic.h"
#include "desktop/context_thread.h"
#include "desktop/desktop_context.h"
#include "desktop/desktop_shell.h"
#include "desktop/gtk_window_host.h"

namespace vq::desktop {
namespace {

// Request jobs serialise on the state lock; a few workers keep a recording
// command or a queued request from waiting on a free thread behind a connect.
constexpr std::size_t WORKER_THREADS = 4;

// The exit status of a program that ended in a panic.
constexpr int PANIC_EXIT_STATUS = 101;

// Panics inside requests are logged where they are raised and answered as
// that request's failure. What escapes everything still gets its line
// before the process goes.
void install_panic_hook() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        std::set_terminate([] {
            if (auto escaped = std::current_exception())
                describe_caught_panic(escaped);
            else
                log::line("panic", "<unknown>:0: terminate called without an exception");
            std::abort();
        });
    });
}

// Ends the process at once. Worker threads may still be inside a connect
// that holds the state lock for half a minute; the window is closed, so
// nothing waits for them, and the operating system releases the adapter's
// port or socket with the process.
[[noreturn]] void end_process(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

[[noreturn]] void end_in_panic(const std::string& message) {
    log_panic(message, std::source_location::current());
    end_process(PANIC_EXIT_STATUS);
}

}  // namespace

int run_desktop(const DesktopOptions& options, bool demo) {
    const auto started = std::chrono::steady_clock::now();
    install_panic_hook();
    DesktopShell shell;

    auto state = make_shared_state();
    Clock& clock = real_clock();
    auto devices = make_device_provider(clock, demo);
    auto catalog = make_program_catalog(clock);
    WorkerPool pool(WORKER_THREADS);
    GtkWindowHost windows;
    CommandBridge commands(state, make_api_handlers(clock, *devices, *catalog, options.vin_service),
                           pool, windows, make_recording_commands());

    std::optional<Result<DesktopContext>> context;
    const auto built = run_on_own_stack("vq-context", CONTEXT_STACK_BYTES,
                                        [&] { context = build_desktop_context(options); });
    if (built.outcome == ContextThreadOutcome::no_thread)
        end_in_panic("unable to create thread with 8MiB stack");
    if (built.outcome == ContextThreadOutcome::build_panicked) {
        std::cerr << "velquist: the generated window context panicked during creation: "
                  << built.panic_message << std::endl;
        end_process(PANIC_EXIT_STATUS);
    }
    if (!*context) {
        std::cerr << "velquist: " << context->error() << std::endl;
        return 2;
    }

    auto ran = shell.run(**context, commands, pool, windows, started);
    if (!ran) end_in_panic("error while running Velquist: " + ran.error().text);
    end_process(0);
}

}  // namespace vq::desktop
