#include "session/connect.h"

#include <algorithm>
#include <cstdlib>

#include "adapter/vehicle_dialogue.h"
#include "base/envelope.h"
#include "base/log.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "base/version.h"
#include "session/connect_candidates.h"
#include "session/ecu_identity.h"
#include "session/vehicle_discovery.h"
#include "session/vin.h"
#include "transport/adapter_catalog.h"
#include "transport/link_open.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

constexpr auto CONNECT_BUDGET = 35s;
constexpr Millis VIN_TIMEOUT{3200};
constexpr int VIN_RETRIES = 2;
constexpr std::string_view BUDGET_LINE = "Global handshake timeout exceeded (35s).";
constexpr std::string_view UDS_LABEL_MARK = "OBDonUDS or ZEVonUDS";
constexpr std::size_t DETAILS_ATTEMPTS = 4;
// Set to "off" (or "0") in the environment, it keeps response-count digits
// off every request of the sessions that follow: for comparing the two in
// benchmarks, and as a way out should an adapter misread the digit.
constexpr const char* HINTS_SWITCH = "VELQUIST_RESPONSE_COUNT_HINTS";
// The same for fitting the ELM327's answer time-out to the answer times.
constexpr const char* TUNING_SWITCH = "VELQUIST_ANSWER_TIMEOUT_TUNING";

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
            if (auto set = dialogue_for(link).select_can_bus(link, outcome->uds_responders.front());
                !set)
                return std::unexpected(set.error());
            link.protocol_label = std::string(UDS_LABEL_MARK) + ", " +
                                  std::to_string(outcome->uds_responders.size()) + " responder(s)";
            return ObdApplication::on_uds;
        }
        case DiscoveryOutcome::Kind::none:
            break;
    }
    return fail(FailureKind::device, "No OBD, OBDonUDS, or ZEVonUDS response from vehicle");
}

// The restarts a bring-up tries in turn while the adapter drops its link:
// some Bluetooth clones close it on "AT Z" and survive a warm start.
constexpr AdapterReset RESETS[] = {AdapterReset::full, AdapterReset::warm_start,
                                   AdapterReset::defaults};

std::string_view reset_name(AdapterReset reset) {
    switch (reset) {
        case AdapterReset::warm_start:
            return "warm start";
        case AdapterReset::defaults:
            return "defaults";
        case AdapterReset::full:
            break;
    }
    return "reset";
}

// Opens the attempt's link and brings the adapter up, starting with the
// restart that worked on this port before. A link the adapter closed during
// the bring-up is opened again for the next kind of restart; `reset` keeps
// the one that got through.
Result<ConnectedLink> open_and_bring_up(const ConnectionProfile& profile, const AttemptKey& key,
                                        MonoTime deadline, DeviceProvider& devices, Clock& clock,
                                        TrafficLog* traffic, const std::atomic<bool>* abandoned,
                                        AdapterReset& reset) {
    for (auto restart = std::ranges::find(RESETS, reset);; ++restart) {
        auto opened = open_adapter_link(profile.transport.id, profile.adapter.id, key.port,
                                        key.baud, devices, clock);
        if (!opened) {
            log::line("session", "open failed on " + key.slashed() + ": " + opened.error().text);
            return std::unexpected(opened.error());
        }
        ConnectedLink connected{std::move(*opened), clock.now(), ObdApplication::classic, {}};
        connected.link.deadline = deadline;
        connected.link.traffic = traffic;
        connected.link.abandoned = abandoned;
        auto ready = dialogue_for(connected.link).bring_up(connected.link, key.protocol, *restart);
        if (ready) {
            reset = *restart;
            return connected;
        }
        const bool closed = ready.error().kind == FailureKind::link_closed;
        if (!closed || restart + 1 == std::ranges::end(RESETS) || clock.now() >= deadline)
            return std::unexpected(ready.error());
        log::line("session", "adapter closed the link on its " +
                                 std::string(reset_name(*restart)) + " on " + key.slashed() +
                                 "; opening it again for a " + std::string(reset_name(restart[1])));
    }
}

// The VIN, asked again (at most twice) while the answer gives none: a fault
// line or a missing answer where the vehicle answered a moment ago is a
// glitch, not the car's word.
Result<std::string> read_vehicle_vin(AdapterLink& link, ObdApplication application) {
    const VehicleDialogue& dialogue = dialogue_for(link);
    std::string vin(UNKNOWN_VIN);
    for (int attempt = 0; attempt <= VIN_RETRIES && vin == UNKNOWN_VIN; ++attempt) {
        auto answer = dialogue.request(link, {vin_request(application)}, VIN_TIMEOUT);
        if (!answer) return std::unexpected(answer.error());
        vin = read_vin(*answer, application, dialogue.control_bytes());
    }
    return vin;
}

// One attempt, over by `deadline` (plus at most one read time-out); on
// failure the cause (logged here where the log asks for it).
Result<ConnectedLink> run_attempt(const ConnectionProfile& profile, const AttemptKey& key,
                                  MonoTime deadline, DeviceProvider& devices, Clock& clock,
                                  TrafficLog* traffic, const std::atomic<bool>* abandoned,
                                  AdapterReset& reset) {
    auto connected =
        open_and_bring_up(profile, key, deadline, devices, clock, traffic, abandoned, reset);
    if (!connected) return connected;
    AdapterLink& link = connected->link;
    auto found = discover_and_label(link);
    if (!found) return std::unexpected(found.error());
    connected->application = *found;

    auto vin = read_vehicle_vin(link, *found);
    if (!vin) {
        log::line("session", "VIN read failed on " + key.slashed() + ": " + vin.error().text);
        return std::unexpected(vin.error());
    }
    connected->vin = std::move(*vin);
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

bool switched_off(const char* name) {
    const char* value = std::getenv(name);
    return value && (std::string_view(value) == "off" || std::string_view(value) == "0");
}

// The digit is the ELM327's: the bridge sends a bare CAN frame and collects
// answers until the bus falls quiet.
ResponseCountHints first_hint_state(const AdapterLink& link) {
    if (link.adapter == AdapterKind::pican2) return ResponseCountHints::off;
    if (switched_off(HINTS_SWITCH)) {
        log::line("session", std::string("response-count hints off (") + HINTS_SWITCH + ")");
        return ResponseCountHints::off;
    }
    return ResponseCountHints::untried;
}

VehicleSession make_session(ConnectedLink connected, const ConnectionProfile& profile) {
    VehicleSession session;
    session.transport = profile.transport.name;
    connected.link.response_count_hints = first_hint_state(connected.link);
    if (switched_off(TUNING_SWITCH)) {
        connected.link.answer_wait.enabled = false;
        log::line("session", std::string("answer time-out tuning off (") + TUNING_SWITCH + ")");
    }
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
        AdapterReset reset = AdapterReset::full;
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
                    run_attempt(profile, key, deadline, devices, clock, traffic, abandoned, reset);
                if (!connected) {
                    attempts.push_back(key.attempt_text(connected.error().text));
                    continue;  // the attempt's link is closed by now
                }
                // Only now is an older session dropped.
                slot = make_session(std::move(*connected), profile);
                read_ecu_identities(*slot);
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
