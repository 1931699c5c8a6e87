#include "session/connect.h"

#include <cstdlib>

#include "adapter/elm327_setup.h"
#include "adapter/exchange.h"
#include "base/envelope.h"
#include "base/log.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "base/version.h"
#include "session/connect_candidates.h"
#include "session/vehicle_discovery.h"
#include "session/vin.h"
#include "transport/adapter_catalog.h"
#include "transport/link_open.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

constexpr auto CONNECT_BUDGET = 35s;
constexpr Millis VIN_TIMEOUT{3200};
constexpr std::string_view BUDGET_LINE = "Global handshake timeout exceeded (35s).";
constexpr std::string_view UDS_LABEL_MARK = "OBDonUDS or ZEVonUDS";
constexpr std::size_t DETAILS_ATTEMPTS = 4;
// Set to "off" (or "0") in the environment, it keeps response-count digits
// off every request of the sessions that follow: for comparing the two in
// benchmarks, and as a way out should an adapter misread the digit.
constexpr const char* HINTS_SWITCH = "VELQUIST_RESPONSE_COUNT_HINTS";

struct AttemptKey {
    const std::string& port;
    const ProtocolDescriptor& protocol;
    const std::string& baud;

    // "port/protocol/baud", as the session log lines name an attempt.
    std::string slashed() const { return port + "/" + std::string(protocol.id) + "/" + baud; }
    // "port/protocol@baud: cause", one line of the attempts list.
    std::string attempt_text(const std::string& cause) const {
        return port + "/" + std::string(protocol.id) + "@" + baud + ": " + cause;
    }
};

struct ConnectedLink {
    AdapterLink link;
    MonoTime opened_at;
    ObdApplication application = ObdApplication::classic;
    std::string vin;
};

// Brings the vehicle up on an open link: discovery, then the label that says
// how it answers. Fails with the attempt's cause.
Result<ObdApplication> discover_and_label(AdapterLink& link) {
    auto outcome = discover_vehicle(link);
    if (!outcome) return fail(outcome.error().prefixed("transport error: "));
    switch (outcome->kind) {
        case DiscoveryOutcome::Kind::classic:
            link.protocol_label =
                "OBD (SAE J1979), " + std::to_string(outcome->classic_responders) + " ECU(s)";
            return ObdApplication::classic;
        case DiscoveryOutcome::Kind::uds: {
            // The UDS probes leave the adapter on the last probe's bus set-up;
            // go back to where the first responder answered.
            if (auto set = set_can_addressing(link, outcome->uds_responders.front()); !set)
                return std::unexpected(set.error());
            link.protocol_label = std::string(UDS_LABEL_MARK) + ", " +
                                  std::to_string(outcome->uds_responders.size()) + " responder(s)";
            return ObdApplication::on_uds;
        }
        case DiscoveryOutcome::Kind::none:
            break;
    }
    return fail("No OBD, OBDonUDS, or ZEVonUDS response from vehicle");
}

// One attempt, over by `deadline` (plus at most one read time-out); on
// failure the cause (logged here where the log asks for it).
Result<ConnectedLink> run_attempt(const ConnectionProfile& profile, const AttemptKey& key,
                                  MonoTime deadline, DeviceProvider& devices, Clock& clock,
                                  TrafficLog* traffic, const std::atomic<bool>* abandoned) {
    auto opened = open_adapter_link(profile.transport.id, profile.adapter.id, key.port, key.baud,
                                    devices, clock);
    if (!opened) {
        log::line("session", "open failed on " + key.slashed() + ": " + opened.error().text);
        return std::unexpected(opened.error());
    }
    ConnectedLink connected{std::move(*opened), clock.now(), ObdApplication::classic, {}};
    AdapterLink& link = connected.link;
    link.deadline = deadline;
    link.traffic = traffic;
    link.abandoned = abandoned;

    if (auto ready = initialise_adapter(link, key.protocol); !ready)
        return std::unexpected(ready.error());
    auto found = discover_and_label(link);
    if (!found) return std::unexpected(found.error());
    connected.application = *found;

    auto answer = exchange(link, vin_request(*found), VIN_TIMEOUT);
    if (!answer) {
        log::line("session", "VIN read failed on " + key.slashed() + ": " + answer.error().text);
        return std::unexpected(answer.error());
    }
    connected.vin = read_vin(
        *answer, *found,
        link.adapter == AdapterKind::pican2 ? ControlBytes::removed : ControlBytes::may_lead);
    return connected;
}

ConnectDiagnostics diagnostics_record(const ConnectionProfile& profile,
                                      const ConnectCandidates& candidates,
                                      std::vector<std::string> attempts) {
    ConnectDiagnostics record;
    record.transport = profile.transport.id;
    record.port_candidates = candidates.ports;
    for (const auto& protocol : candidates.protocols)
        record.protocol_candidates.emplace_back(protocol.id);
    record.baud_candidates = candidates.bauds;
    record.attempts = std::move(attempts);
    return record;
}

Failure connect_failure(std::string_view title, std::string details, ConnectDiagnostics record) {
    return Failure{FailureKind::device, std::move(details), std::string(title), std::move(record)};
}

Failure failed_everywhere(const ConnectionProfile& profile, const ConnectCandidates& candidates,
                          std::vector<std::string> attempts) {
    std::vector<std::string> shown(
        attempts.begin(),
        attempts.begin() + std::ptrdiff_t(std::min(attempts.size(), DETAILS_ATTEMPTS)));
    return connect_failure("ELM327 connection failed", text::join(shown, " | "),
                           diagnostics_record(profile, candidates, std::move(attempts)));
}

bool hints_switched_off() {
    const char* value = std::getenv(HINTS_SWITCH);
    return value && (std::string_view(value) == "off" || std::string_view(value) == "0");
}

// The digit is the ELM327's: the bridge sends a bare CAN frame and collects
// answers until the bus falls quiet.
ResponseCountHints first_hint_state(const AdapterLink& link) {
    if (link.adapter == AdapterKind::pican2) return ResponseCountHints::off;
    if (hints_switched_off()) {
        log::line("session", std::string("response-count hints off (") + HINTS_SWITCH + ")");
        return ResponseCountHints::off;
    }
    return ResponseCountHints::untried;
}

VehicleSession make_session(ConnectedLink connected, const ConnectionProfile& profile) {
    VehicleSession session;
    session.transport = profile.transport.name;
    session.response_count_hints = first_hint_state(connected.link);
    session.application = connected.application;
    session.info.vin = std::move(connected.vin);
    session.info.protocol = connected.link.protocol_label;
    session.link = std::move(connected.link);
    session.link.deadline.reset();  // the budget was the connect's, not the session's
    session.link.abandoned = nullptr;
    // The watchdog counts from when the link opened, not from the end of the
    // connect: a slow handshake already uses up part of the 10 seconds.
    session.last_valid_response = connected.opened_at;
    return session;
}

}  // namespace

Result<ConnectedAttempt> connect_session(const ConnectionProfile& profile,
                                         std::optional<VehicleSession>& slot,
                                         DeviceProvider& devices, Clock& clock,
                                         TrafficLog* traffic, const std::atomic<bool>* abandoned) {
    const ConnectCandidates candidates = build_connect_candidates(profile);
    const MonoTime deadline = clock.now() + CONNECT_BUDGET;
    std::vector<std::string> attempts;

    for (const auto& port : candidates.ports) {
        for (const auto& protocol : candidates.protocols) {
            for (const auto& baud : candidates.bauds) {
                // An attempt that has begun carries the deadline into every
                // exchange, so none may start when no time is left for one.
                if (clock.now() >= deadline || (abandoned && abandoned->load())) {
                    attempts.emplace_back(BUDGET_LINE);
                    return fail(connect_failure(
                        "ELM327 connection timeout", "Connection attempts exceeded 35 seconds.",
                        diagnostics_record(profile, candidates, std::move(attempts))));
                }
                const AttemptKey key{port, protocol, baud};
                auto connected =
                    run_attempt(profile, key, deadline, devices, clock, traffic, abandoned);
                if (!connected) {
                    attempts.push_back(key.attempt_text(connected.error().text));
                    continue;  // the attempt's link is closed by now
                }
                // Only now is an older session dropped.
                slot = make_session(std::move(*connected), profile);
                log::line("session",
                          "connected vin=" + slot->info.vin + " protocol=" + slot->info.protocol);
                return ConnectedAttempt{port, protocol, baud, utc_timestamp_text(clock.utc_now())};
            }
        }
    }
    Failure failure = failed_everywhere(profile, candidates, std::move(attempts));
    log::line("session", "failed: " + envelope(failure));
    return fail(std::move(failure));
}

}  // namespace vq
