#pragma once
// Tests only: open sessions for the OBD services, on a FakeClock.
// - SimSession: a simulated car behind the simulated ELM327 or CAN bridge,
//   brought up as the connect does it (adapter initialisation, headers on),
//   with the car and the transcript of every command at hand.
// - ScriptedSession: an ELM327 that answers from a table, for answers the
//   simulated car never gives ("?" to AT RV, an empty clear answer).
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "adapter/j1979.h"
#include "adapter/test_stream.h"
#include "adapter/vehicle_dialogue.h"
#include "base/text.h"
#include "session/vehicle_session.h"
#include "session/watchdog.h"
#include "sim/sim.h"
#include "transport/adapter_catalog.h"

namespace vq::testing {

enum class Adapter { elm327, bridge };

struct SimSession {
    FakeClock clock;
    sim::SimHandle sim;
    VehicleSession session;

    // The vehicle commands and AT commands sent since the bring-up.
    std::vector<std::string> commands() const { return sim.transcript->commands(); }
};

inline std::string_view protocol_for(const std::string& scenario) {
    if (scenario == "can29" || scenario == "uds29") return "iso15765-29-500";
    if (scenario == "can250") return "iso15765-11-250";
    // The K-line and J1850 cars are found by the adapter's own search.
    if (!sim::describe_scenario(scenario)["bus"].get<std::string>().starts_with("can"))
        return "auto";
    return "iso15765-11-500";
}

inline std::unique_ptr<SimSession> open_sim_session(const std::string& scenario,
                                                    Adapter adapter = Adapter::elm327,
                                                    std::vector<std::string> faults = {}) {
    auto s = std::make_unique<SimSession>();
    sim::SimConfig config;
    config.scenario = scenario;
    config.faults = std::move(faults);
    const bool bridge = adapter == Adapter::bridge;
    auto opened = bridge ? sim::open_in_process_bridge(s->clock, config)
                         : sim::open_in_process_elm327(s->clock, config);
    if (!opened) throw std::runtime_error(opened.error().text);
    s->sim = std::move(*opened);
    AdapterLink& link = s->session.link;
    link.kind = bridge ? LinkKind::tcp : LinkKind::serial;
    link.adapter = bridge ? AdapterKind::pican2 : AdapterKind::elm327;
    link.stream = std::move(s->sim.stream);
    link.clock = &s->clock;
    const VehicleDialogue& dialogue = dialogue_for(link);
    if (auto up = dialogue.bring_up(link, *find_protocol(protocol_for(scenario)),
                                    AdapterReset::full);
        !up)
        throw std::runtime_error(up.error().text);
    // As the connect's discovery does: the first vehicle request may have to
    // wait for the adapter's protocol search (several seconds on a K-line).
    (void)dialogue.request(link, {{j1979::CURRENT_DATA, j1979::PID_SUPPORTED_01_20}},
                           Millis(4200));
    s->session.info.protocol = link.protocol_label;
    reset_response_watchdog(s->session);
    s->sim.transcript->clear();
    return s;
}

// Every command line that was sent, filtered to those starting with `prefix`.
inline std::vector<std::string> commands_starting(const std::vector<std::string>& commands,
                                                  std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& c : commands)
        if (c.starts_with(prefix)) out.push_back(c);
    return out;
}

// An answer that never comes: the exchange runs into its time-out.
// `codes` without the range maps (0100, 0120 ...).
inline std::vector<std::string> value_codes(const std::vector<std::string>& codes) {
    std::vector<std::string> values;
    for (const auto& code : codes)
        if (!code.ends_with("00") && !code.ends_with("20") && !code.ends_with("40") &&
            !code.ends_with("60") && !code.ends_with("80") && !code.ends_with("A0") &&
            !code.ends_with("C0") && !code.ends_with("E0"))
            values.push_back(code);
    return values;
}

inline const std::string NO_ANSWER = "<no answer>";

// Answers each command from `answers` (text before the prompt). Commands not
// in the table: AT commands answer "OK", others get NO_ANSWER. The space that
// interrupts an unanswered command is counted, not listed: it gets STOPPED.
struct ScriptedSession {
    FakeClock clock;
    VehicleSession session;
    TestStream* stream = nullptr;
    std::map<std::string, std::string> answers;
    std::vector<std::string> commands;
    int interrupts = 0;

    explicit ScriptedSession(
        std::initializer_list<std::pair<const std::string, std::string>> table = {})
        : ScriptedSession(std::map<std::string, std::string>(table)) {}

    explicit ScriptedSession(std::map<std::string, std::string> table) : answers(std::move(table)) {
        stream = attach_test_stream(session.link, clock, LinkKind::serial);
        stream->on_write = [this](std::string_view written) {
            if (written == " ") {
                ++interrupts;
                stream->send("STOPPED\r\r>", Millis(5));
                return;
            }
            const std::string command(text::trim(written));
            commands.push_back(command);
            auto answer = answers.find(command);
            if (answer != answers.end()) {
                if (answer->second != NO_ANSWER) stream->send(answer->second + "\r\r>", Millis(5));
            } else if (command.starts_with("AT")) {
                stream->send("OK\r\r>", Millis(1));
            }
        };
        session.info.protocol = "ISO 15765-4 (CAN 11/500)";
        reset_response_watchdog(session);
    }
};

}  // namespace vq::testing
