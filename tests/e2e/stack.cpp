/*
 * Brings up the simulator, then the server, then a client on the server's port, and takes them
 * down in reverse order, reporting an unclean end as a failed Status.
 */
#include "e2e/stack.h"

namespace vq::e2e {

Status stop_cleanly(ChildProcess& process, const std::string& name) {
    // Read before stop(), because afterwards a program that ended early could no longer be told
    // from one that was stopped here.
    const bool was_running = process.running();
    const ExitStatus status = process.stop(STOP_GRACE);
    if (!was_running)
        return fail(FailureKind::system, name + " had already ended (" + status.describe() + ")");
    if (!status.clean())
        return fail(FailureKind::system, name + " did not stop cleanly on SIGTERM (" +
                                             status.describe() + "); standard error:\n" +
                                             process.error_output());
    return {};
}

Status Stack::stop() {
    api.close();
    // Both programs are stopped before either result is checked, so a server failure cannot skip
    // stopping the simulator.
    auto server_stopped = stop_cleanly(server.process(), "velquist serve");
    auto sim_stopped = stop_cleanly(sim.process(), "velquist-sim");
    if (!server_stopped) return server_stopped;
    return sim_stopped;
}

Result<Stack> start_stack(const SimOptions& sim_options, ServeOptions serve) {
    auto sim = SimProcess::start(sim_options);
    if (!sim) return std::unexpected(sim.error());
    auto server = ServerProcess::start(serve);
    if (!server) return std::unexpected(server.error());
    ApiClient api(server->port());
    return Stack{std::move(*sim), std::move(*server), std::move(api)};
}

}  // namespace vq::e2e
