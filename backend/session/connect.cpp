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
    std::string vin;
};

// Brings the vehicle up on an open link: discovery, then the label that says
// how it answers. Fails with the attempt's cause.
Status discover_and_label(AdapterLink& link) {
    auto outcome = discover_vehicle(link);
    if (!outcome) return fail("transport error: " + outcome.error());
    switch (outcome->kind) {
        case DiscoveryOutcome::Kind::classic:
            link.protocol_label =
                "OBD (SAE J1979), " + std::to_string(outcome->classic_responders) + " ECU(s)";
            return {};
        case DiscoveryOutcome::Kind::uds: {
            // The UDS probes leave the adapter on the last probe's bus set-up;
            // go back to where the first responder answered.
            if (auto set = set_can_addressing(link, outcome->uds_responders.front()); !set)
                return std::unexpected(set.error());
            link.protocol_label = std::string(UDS_LABEL_MARK) + ", " +
                                  std::to_string(outcome->uds_responders.size()) + " responder(s)";
            return {};
        }
        case DiscoveryOutcome::Kind::none:
            break;
    }
    return fail("No OBD, OBDonUDS, or ZEVonUDS response from vehicle");
}

// One attempt, over by `deadline` (plus at most one read time-out); on
// failure the cause (logged here where the log asks for it).
Result<ConnectedLink> run_attempt(const ConnectionProfile& profile, const AttemptKey& key,
                                  MonoTime deadline, DeviceProvider& devices, Clock& clock) {
    auto opened = open_adapter_link(profile.transport.id, profile.adapter.id, key.port, key.baud,
                                    devices, clock);
    if (!opened) {
        log::line("session", "open failed on " + key.slashed() + ": " + opened.error());
        return std::unexpected(opened.error());
    }
    ConnectedLink connected{std::move(*opened), clock.now(), {}};
    AdapterLink& link = connected.link;
    link.deadline = deadline;

    if (auto ready = initialise_adapter(link, key.protocol); !ready)
        return std::unexpected(ready.error());
    if (auto found = discover_and_label(link); !found) return std::unexpected(found.error());

    const std::string_view request = link.protocol_label.find(UDS_LABEL_MARK) != std::string::npos
                                         ? UDS_VIN_REQUEST
                                         : CLASSIC_VIN_REQUEST;
    auto answer = exchange(link, request, VIN_TIMEOUT);
    if (!answer) {
        log::line("session", "VIN read failed on " + key.slashed() + ": " + answer.error());
        return std::unexpected(answer.error());
    }
    connected.vin =
        read_vin(*answer, request, link.pican2 ? ControlBytes::removed : ControlBytes::may_lead);
    return connected;
}

Json string_array(const std::vector<std::string>& texts) {
    Json array = Json::array();
    for (const auto& text : texts) array.push_back(text);
    return array;
}

Json diagnostics_record(const ConnectionProfile& profile, const ConnectCandidates& candidates,
                        const std::vector<std::string>& attempts) {
    Json protocols = Json::array();
    for (const auto& protocol : candidates.protocols) protocols.push_back(protocol.id);
    return {{"appVersion", PROGRAM_VERSION},
            {"transport", profile.transport.id},
            {"portCandidates", string_array(candidates.ports)},
            {"protocolCandidates", protocols},
            {"baudCandidates", string_array(candidates.bauds)},
            {"attempts", string_array(attempts)}};
}

std::string failed_envelope(const ConnectionProfile& profile, const ConnectCandidates& candidates,
                            const std::vector<std::string>& attempts) {
    std::vector<std::string> shown(
        attempts.begin(),
        attempts.begin() + std::ptrdiff_t(std::min(attempts.size(), DETAILS_ATTEMPTS)));
    return envelope("ELM327 connection failed", text::join(shown, " | "),
                    diagnostics_record(profile, candidates, attempts));
}

bool hints_switched_off() {
    const char* value = std::getenv(HINTS_SWITCH);
    return value && (std::string_view(value) == "off" || std::string_view(value) == "0");
}

// The digit is the ELM327's: the bridge sends a bare CAN frame and collects
// answers until the bus falls quiet.
ResponseCountHints first_hint_state(const AdapterLink& link) {
    if (link.pican2) return ResponseCountHints::off;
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
    session.info.vin = std::move(connected.vin);
    session.info.protocol = connected.link.protocol_label;
    session.link = std::move(connected.link);
    session.link.deadline.reset();  // the budget was the connect's, not the session's
    // The watchdog counts from when the link opened, not from the end of the
    // connect: a slow handshake already uses up part of the 10 seconds.
    session.last_valid_response = connected.opened_at;
    return session;
}

}  // namespace

Result<ConnectedAttempt> connect_session(const ConnectionProfile& profile,
                                         std::optional<VehicleSession>& slot,
                                         DeviceProvider& devices, Clock& clock) {
    const ConnectCandidates candidates = build_connect_candidates(profile);
    const MonoTime deadline = clock.now() + CONNECT_BUDGET;
    std::vector<std::string> attempts;

    for (const auto& port : candidates.ports) {
        for (const auto& protocol : candidates.protocols) {
            for (const auto& baud : candidates.bauds) {
                // An attempt that has begun carries the deadline into every
                // exchange, so none may start when no time is left for one.
                if (clock.now() >= deadline) {
                    attempts.emplace_back(BUDGET_LINE);
                    return fail(envelope("ELM327 connection timeout",
                                         "Connection attempts exceeded 35 seconds.",
                                         diagnostics_record(profile, candidates, attempts)));
                }
                const AttemptKey key{port, protocol, baud};
                auto connected = run_attempt(profile, key, deadline, devices, clock);
                if (!connected) {
                    attempts.push_back(key.attempt_text(connected.error()));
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
    const std::string failure = failed_envelope(profile, candidates, attempts);
    log::line("session", "failed: " + failure);
    return fail(failure);
}

}  // namespace vq
