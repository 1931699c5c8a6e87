// How the page fares while other clients misbehave: `velquist serve` under
// eight clients that pipeline requests and never read the answers, plus
// 1000 connections that send nothing. A normal client asks /api/app-info
// back to back for a bounded time (default 10 s); prints the median and the
// slowest answer and the server's peak resident memory.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "base/text.h"
#include "e2e/api_client.h"
#include "e2e/programs.h"
#include "e2e/raw_http.h"
#include "process_stats.h"

namespace {

using namespace vq::e2e;

constexpr int NON_READERS = 8;
constexpr int IDLE_CONNECTIONS = 1000;

long parse_seconds(int argc, char** argv) {
    if (argc == 1) return 10;
    if (argc == 3 && std::string(argv[1]) == "--seconds")
        return long(vq::text::parse_u32(argv[2]).value_or(0));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const long seconds = parse_seconds(argc, argv);
    // A thousand connections of our own, beside the server's.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4096) {
        files.rlim_cur = std::min<rlim_t>(4096, files.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (seconds <= 0) return std::cerr << "usage: e2e_attack [--seconds N]\n", 2;
    auto server = ServerProcess::start();
    if (!server) return std::cerr << "e2e_attack: " << server.error().text << "\n", 1;
    const int port = server->port();
    const pid_t pid = server->process().pid();

    std::vector<RawConnection> idle;
    for (int i = 0; i < IDLE_CONNECTIONS; ++i)
        if (auto connection = RawConnection::open(port)) idle.push_back(std::move(*connection));
    std::vector<RawConnection> non_readers;
    for (int i = 0; i < NON_READERS; ++i)
        if (auto connection = RawConnection::open(port, 4096))
            non_readers.push_back(std::move(*connection));
    const std::string page = http_request(port, "GET", "/");

    ApiClient client(port, std::chrono::seconds(30));
    std::vector<std::chrono::microseconds> latencies;
    long failures = 0;
    long peak_kib = vq::e2e::resident_kib(pid).value_or(0);
    const auto end = SteadyClock::now() + std::chrono::seconds(seconds);
    while (SteadyClock::now() < end) {
        for (auto& connection : non_readers) connection.send_until_full(page);
        const auto asked = SteadyClock::now();
        const ApiReply reply = client.get("/api/app-info");
        latencies.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - asked));
        if (!reply.ok()) ++failures;
        peak_kib = std::max(peak_kib, vq::e2e::resident_kib(pid).value_or(0));
    }
    std::ranges::sort(latencies);
    const auto ms = [](std::chrono::microseconds value) { return double(value.count()) / 1000; };
    std::printf("e2e_attack: %d non-reading pipelining clients, %zu idle connections, %ld s\n",
                NON_READERS, idle.size(), seconds);
    std::printf("  /api/app-info answers: %zu, failed %ld\n", latencies.size(), failures);
    std::printf("  latency median %.2f ms, max %.2f ms\n", ms(latencies[latencies.size() / 2]),
                ms(latencies.back()));
    std::printf("  server peak VmRSS %ld KiB\n", peak_kib);
    return failures == 0 ? 0 : 1;
}
