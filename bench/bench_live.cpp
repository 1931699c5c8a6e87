// The page's polling loop, end to end: GET /api/live/next round trips per
// second through the command bridge's api_get (worker pool, state lock,
// router, live read, exchange, framing, decoding) and through the local HTTP
// server on loopback, against the in-process simulated car with no link
// latency, on the real clock.
//
// Wall time per poll is mostly the simulated ECU's own timing (its answer
// delay and the adapter's wait for further answers). CPU time is measured
// for the whole process: the backend's own work per poll plus the simulated
// adapter's, which runs inside the backend's reads.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <memory>
#include <thread>

#include "app/backend_handlers.h"
#include "app/command_bridge.h"
#include "base/log.h"
#include "server/http_server.h"
#include "sim/demo_device_provider.h"

namespace {

using vq::Json;

// The machine's own devices stay out of it: only the simulated ones exist.
class NoDevices final : public vq::DeviceProvider {
public:
    vq::Result<std::vector<vq::SerialPortInfo>> list_serial_ports() override {
        return std::vector<vq::SerialPortInfo>{};
    }
    vq::Result<std::unique_ptr<vq::ByteStream>> open_serial(const std::string& name,
                                                            std::uint32_t) override {
        return vq::fail(vq::FailureKind::not_found, "no such port " + name);
    }
    vq::Result<std::unique_ptr<vq::RegistryKey>> open_bluetooth_enumerator() override {
        return vq::fail(vq::FailureKind::not_found, "no Bluetooth");
    }
    vq::Result<std::unique_ptr<vq::ByteStream>> open_tcp(const std::string& target) override {
        return vq::fail(vq::FailureKind::not_found, "no network for " + target);
    }
};

vq::RecordingCommands no_recordings() {
    auto refuse = [] {
        return vq::Result<Json>(vq::fail(vq::FailureKind::not_found, "not in this benchmark"));
    };
    return {refuse, [refuse](const std::string&, const std::string&) { return refuse(); },
            [refuse](const std::string&) { return refuse(); }};
}

constexpr const char* CONNECT_PATH =
    "/api/session?adapter=elm327&transport=usb&protocol=iso15765-11-500&port=/dev/ttyUSB-sim0";
constexpr const char* POLL_PATH = "/api/live/next?ecu=7E8";

// One connected backend, as `velquist serve --demo` has it.
struct Backend {
    NoDevices machine;
    vq::sim::DemoDeviceProvider devices{machine, vq::real_clock()};
    std::unique_ptr<vq::PidCatalog> catalog = vq::make_program_catalog(vq::real_clock());
    vq::WorkerPool pool{4};
    vq::NoWindowHost windows;
    vq::CommandBridge bridge{vq::make_shared_state(),
                             vq::make_api_handlers(vq::real_clock(), devices, *catalog), pool,
                             windows, no_recordings()};
    vq::log::Sink previous_sink = vq::log::set_sink([](std::string_view) {});

    ~Backend() { vq::log::set_sink(std::move(previous_sink)); }

    vq::Status connect() {
        auto connected = bridge.call("api_get", Json{{"path", CONNECT_PATH}});
        if (!connected) return vq::fail(connected.error());
        // The first poll discovers the live plan; keep it out of the timing.
        auto first = bridge.call("api_get", Json{{"path", POLL_PATH}});
        if (!first) return vq::fail(first.error());
        return {};
    }
};

void BM_LiveNextThroughApiGet(benchmark::State& state) {
    Backend backend;
    if (auto up = backend.connect(); !up) {
        state.SkipWithError(up.error().text.c_str());
        return;
    }
    const Json arguments{{"path", POLL_PATH}};
    for (auto _ : state) {
        auto answer = backend.bridge.call("api_get", arguments);
        if (!answer || answer->at("pids").empty()) {
            state.SkipWithError(answer ? "poll without a value" : answer.error().text.c_str());
            return;
        }
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LiveNextThroughApiGet)->UseRealTime()->MeasureProcessCPUTime()->MinTime(3.0);

void BM_LiveNextThroughHttp(benchmark::State& state) {
    Backend backend;
    if (auto up = backend.connect(); !up) {
        state.SkipWithError(up.error().text.c_str());
        return;
    }
    const vq::LaunchSecret secret(std::string(64, '0'));
    vq::ApiServer server(backend.bridge, vq::ServeOptions{"127.0.0.1", 0, {}}, vq::real_clock(),
                         secret);
    auto port = server.bind();
    if (!port) {
        state.SkipWithError(port.error().text.c_str());
        return;
    }
    std::thread serving([&server] { server.run(); });
    httplib::Client client("127.0.0.1", *port);
    client.set_keep_alive(true);   // as a browser polls: one connection
    client.set_tcp_nodelay(true);  // as browsers do
    client.set_bearer_token_auth(secret.text());
    for (auto _ : state) {
        auto response = client.Get(POLL_PATH);
        if (!response || response->status != 200) {
            state.SkipWithError("poll failed");
            break;
        }
        benchmark::DoNotOptimize(response->body);
    }
    state.SetItemsProcessed(state.iterations());
    server.stop();
    serving.join();
}
BENCHMARK(BM_LiveNextThroughHttp)->UseRealTime()->MeasureProcessCPUTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
