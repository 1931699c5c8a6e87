/*
 * Polls the two live readings against simulated cars and scripted adapter answers, then checks the
 * rows, the commands sent, the log lines and the state left in the session. A session gathers
 * state across polls: the first one stores the plan, later ones move the shared cursor, fill the
 * per-ECU cache and settle whether an ECU takes batches. The number and order of polls in a test
 * is therefore part of what it checks, and an extra poll shifts the later expectations. Simulated
 * cars supply their own expected lists through describe() and their own values through
 * simulator_value, while scripted sessions give exact bytes for short, late, headerless or
 * multi-frame answers. Tests that look at the commands of one step clear the transcript or command
 * list just before it.
 */
#include "obd/live_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "base/log.h"
#include "base/text.h"
#include "obd/live_plan.h"
#include "obd/obd_test_support.h"
#include "obd/answer_reading.h"
#include "obd/batched_answer.h"
#include "obd/pid_rows.h"
#include "obd/shipped_catalog_for_tests.h"
#include "obd/trouble_codes.h"

namespace vq {
namespace {

using testing::Adapter;
using testing::commands_starting;
using Codes = std::vector<std::string>;

// "id" of every row that has a value, and "id?" of every placeholder.
Codes row_states(const std::vector<PidRow>& pids) {
    Codes out;
    for (const auto& row : pids) {
        // Checks on each use that the row's missing flag agrees with its content, so a placeholder
        // carrying data, or an empty row not marked missing, fails in whichever test reads it.
        EXPECT_EQ(row.missing, testing::no_value(row)) << row.id;
        out.push_back(row.id + (row.missing ? "?" : ""));
    }
    return out;
}

// Decodes with the same catalog as live_next_of and simulator_value, so values from the three can
// be compared directly.
Result<LiveSnapshot> live_of(VehicleSession& session) {
    return read_live(session, testing::shipped_catalog());
}

// An empty `ecu` selects the plan's first ECU and an empty `pids` means that ECU's whole list;
// both are passed on untouched, since tests also send odd spellings through here.
Result<LiveNext> live_next_of(VehicleSession& session, const std::string& ecu,
                              const std::string& pids) {
    return read_live_next(session, testing::shipped_catalog(), ecu, pids);
}

// Keeps the order of the rows, which is the order asked; the tests join these into texts such as
// "0105+010C" to show what one poll brought.
std::vector<std::string> row_ids(const std::vector<PidRow>& rows) {
    Codes out;
    for (const auto& row : rows) out.push_back(row.id);
    return out;
}

// The simulated ECU's supported PIDs without the range maps, which the
// live plan never offers as values.
Codes reported_pids(const Json& ecu) {
    // Goes through the value_codes filter so that expectations built from the car's own
    // description match a plan that leaves out the range maps.
    return testing::value_codes(ecu["supportedPids"].get<Codes>());
}

// The same of a UDS ECU's identifiers: F40C is 010C; the maps and the
// identifiers outside F4xx are no live values.
Codes reported_dids(const Json& ecu) {
    Codes codes;
    // Cutting the first two characters of F40C leaves 0C, which gives 010C. Identifiers with
    // another prefix are dropped before the filter, as they mirror no service 01 PID.
    for (const auto& did : ecu["supportedDids"].get<Codes>())
        if (did.starts_with("F4")) codes.push_back("01" + did.substr(2));
    return testing::value_codes(codes);
}

// Follows one session from discovery through two snapshots to a single-ECU poll. The steps build
// on each other: the last expectation depends on exactly two polls having moved the cursor before
// it.
TEST(ReadLive, PlanFromTheChainedScanThenOnePidPerPollAndPlaceholdersUntilAnswered) {
    for (Adapter adapter : {Adapter::elm327, Adapter::bridge}) {
        SCOPED_TRACE(adapter == Adapter::bridge ? "bridge" : "elm327");
        // Opened ahead of the session, so that the discovery line written during the first poll is
        // captured.
        log::LogCapture log;
        auto s = testing::open_sim_session("default", adapter);
        // The expected lists are taken from the simulated car, so adding a PID to the car's engine
        // does not need a second edit here.
        const Json facts = s->sim.car->describe();
        const Codes engine = reported_pids(facts["ecus"][0]);
        const Codes gearbox = reported_pids(facts["ecus"][1]);
        // Candidates are the union over all ECUs. This equals the engine's list only as long as
        // the gearbox supports nothing that the engine lacks.
        const Codes& candidates = engine;  // the gearbox's are a subset

        auto first = live_of(s->session);
        ASSERT_TRUE(first) << first.error();
        ASSERT_TRUE(s->session.live_plan);
        const LivePlan& plan = *s->session.live_plan;
        EXPECT_EQ(plan.ecus, (std::map<std::string, Codes>{{"7E8", engine}, {"7E9", gearbox}}));
        EXPECT_EQ(plan.candidates, candidates);
        // The discovery line appears once, on the poll that stores the plan; the count in it is of
        // distinct candidates, so codes shared by both ECUs are not added up.
        EXPECT_EQ(log.lines_starting("[Velquist][live]"),
                  Codes{"[Velquist][live] discovered 2 ECU responder(s) and " +
                        std::to_string(candidates.size()) + " live PID query candidate(s)"});
        if (adapter == Adapter::elm327) {
            // The ranges chain up to 01A0 (the odometer), then the first candidate.
            EXPECT_EQ(commands_starting(s->commands(), "01"),
                      (Codes{"0100", "0120", "0140", "0160", "0180", "01A0", "0101"}));
            // No AT SH is expected: on this car a functional request needs no header change, so
            // the voltage read is the sole AT command.
            EXPECT_EQ(commands_starting(s->commands(), "AT"), (Codes{"AT RV"}));
        }

        // Both ECUs answer the first candidate, 0101; everything else is
        // still a placeholder.
        Codes engine_rows;
        // Placeholders keep the full list in plan order from the first poll on, so the page has a
        // fixed set of rows and only the "?" marks disappear.
        for (const auto& code : candidates)
            engine_rows.push_back(code == "0101" ? code : code + "?");
        ASSERT_EQ(first->ecus.size(), 2u);
        EXPECT_EQ(row_states(first->ecus[0].pids), engine_rows);
        const Codes gearbox_rows{"0101", "0105?", "010D?", "011C?", "0142?"};
        EXPECT_EQ(row_states(first->ecus[1].pids), gearbox_rows);
        const PidRow& gearbox_status = first->ecus[1].pids[0];
        // The functional 0101 request brings a line from both ECUs in one exchange; the gearbox's
        // row must hold only the line sent by 7E9, not the whole answer.
        EXPECT_EQ(gearbox_status.raw_lines.size(), 1u);
        EXPECT_TRUE(gearbox_status.raw_lines[0].starts_with("7E9"));

        // 0103 is the engine's only.
        auto second = live_of(s->session);
        ASSERT_TRUE(second) << second.error();
        // The cursor has moved from 0101 to the second candidate, 0103. The gearbox does not
        // support it, so its rows stay as they were, with 0101 still answered from the cache.
        EXPECT_EQ(row_states(second->ecus[0].pids)[1], "0103");
        EXPECT_EQ(row_states(second->ecus[1].pids), gearbox_rows);

        // The snapshot around the ECU rows.
        const LiveSnapshot& snapshot = *second;
        EXPECT_EQ(snapshot.pids, snapshot.ecus[0].pids);
        // The snapshot's list is the ECUs' lists one after the other, without removing duplicates:
        // 0101 stands in it twice, once for each ECU.
        Codes all = engine;
        all.insert(all.end(), gearbox.begin(), gearbox.end());
        EXPECT_EQ(snapshot.supported_pids, all);
        const double volts = snapshot.adapter.bus_voltage;
        EXPECT_GT(volts, 11.0);
        // Holds only when the voltage is already rounded to two decimals: 12.34 passes, 12.345
        // would not.
        EXPECT_DOUBLE_EQ(volts, std::round(volts * 100) / 100);
        EXPECT_EQ(snapshot.adapter.source, adapter == Adapter::bridge ? "PiCAN2 Bridge" : "ELM327");
        EXPECT_EQ(snapshot.adapter.protocol, s->session.info.protocol);
        EXPECT_FALSE(snapshot.uds);
        EXPECT_EQ(snapshot.obd.application.protocol, "OBD");
        // With no speed in the cache the position falls back to "P", the same answer as for a
        // speed of zero.
        EXPECT_EQ(snapshot.drive_position, "P");  // 010D not read yet
        EXPECT_TRUE(snapshot.timestamp.starts_with("2026-03-01T08:05:"));

        // The cursor is shared: /api/live/next takes the third of the gearbox's list.
        auto next = live_next_of(s->session, "7E9", "");
        ASSERT_TRUE(next) << next.error();
        // Two snapshots left the cursor at 2. Counted from zero in the gearbox's list 0101, 0105,
        // 010D, 011C, 0142, that is 010D; a cursor of its own would have begun at 0101.
        EXPECT_EQ(next->query_pid, "010D");
    }
}

// The mask 00 08 00 10 sets the bits of PIDs 0D and 1C, so the first poll reads the speed and the
// second the OBD standard. Speed byte 00 gives "P" and 0C, which is 12 km/h, gives "D".
TEST(ReadLive, ObdStandardAndDrivePositionComeFromTheFirstEcusRows) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"00", "P", "OBD-II as defined by the CARB"},
        {"0C", "D", "OBD-II as defined by the CARB"},
    };
    for (const auto& [speed, position, standard] : cases) {
        SCOPED_TRACE(speed);
        // PIDs 0D and 1C only.
        testing::ScriptedSession s({{"0100", "7E8 06 41 00 00 08 00 10"},
                                    {"010D", "7E8 03 41 0D " + speed},
                                    {"011C", "7E8 03 41 1C 01"},
                                    {"AT RV", "12.34V"}});
        auto first = live_of(s.session);
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(first->drive_position, position);
        // 011C has not been asked yet, so the text is still empty; it is taken from the cached row
        // and not requested separately.
        EXPECT_EQ(first->obd.obd_standard, "");
        auto second = live_of(s.session);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(second->obd.obd_standard, standard);
        EXPECT_EQ(second->adapter.bus_voltage, 12.34);
    }
}

// The voltage costs an extra adapter command, so it is not read on each poll. Of these four polls
// only the second, which leaves the cursor at 2, goes without it.
TEST(ReadLive, VoltageIsReadWhenTheCursorComesBackToTheStartOfACycle) {
    // Three candidates: the cursor runs 1, 2, 0, 1 after the four polls.
    testing::ScriptedSession s({{"0100", "7E8 06 41 00 18 08 00 00"},
                                {"0104", "7E8 03 41 04 80"},
                                {"0105", "7E8 03 41 05 80"},
                                {"010D", "7E8 03 41 0D 00"},
                                {"AT RV", "12.0V"}});
    std::vector<bool> read_voltage;
    for (int poll = 0; poll < 4; ++poll) {
        // Cleared before each poll, so that the flag pushed below speaks for this poll alone and
        // not for an AT RV sent earlier.
        s.commands.clear();
        auto live = live_of(s.session);
        ASSERT_TRUE(live) << live.error();
        read_voltage.push_back(!commands_starting(s.commands, "AT RV").empty());
    }
    EXPECT_EQ(read_voltage, (std::vector<bool>{true, false, true, true}));
}

// Mask byte 18 sets PIDs 04 and 05. The first poll caches 0104; the second asks 0105, which times
// out, and must still succeed with the old value beside a placeholder.
TEST(ReadLive, AFailedPidRequestIsLoggedAndTheCacheAnswers) {
    log::LogCapture log;
    testing::ScriptedSession s({{"0100", "7E8 06 41 00 18 00 00 00"},
                                {"0104", "7E8 03 41 04 80"},
                                {"0105", testing::NO_ANSWER}});
    ASSERT_TRUE(live_of(s.session));
    auto second = live_of(s.session);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(row_states(second->pids), (Codes{"0104", "0105?"}));
    EXPECT_EQ(log.lines_starting("[Velquist][live] functional"),
              Codes{"[Velquist][live] functional PID 0105 read failed; retaining all cached "
                    "values: ELM327 timeout for command 0105"});
}

// One scripted scan and the plan it must give. The `answers` map holds the adapter's text per
// command, with \r between lines; a command that fails is scripted as NO_ANSWER.
struct ScanCase {
    std::string name;
    std::map<std::string, std::string> answers;
    // The exact commands in order, so a range asked without need fails the case as surely as one
    // left out.
    Codes requests;
    // The codes per ECU after the range maps have been taken out; an ECU that answered but
    // reported nothing stays in the map with an empty list.
    std::map<std::string, Codes> ecus;
    // The codes of all ECUs together, sorted and without duplicates: {0104, 0105} and {0105} give
    // {0104, 0105}.
    Codes candidates;
    std::string log;  // the [pid-discovery] line, if any
};

TEST(DiscoverLivePlan, RangesChainWhileAnEcuReportsTheNextRange) {
    // Masks count from the highest bit: in the first byte of 0100, 98 is 1001 1000, so PIDs 01, 04
    // and 05. The lowest bit of the fourth byte is PID 20, the map of the next range, and one ECU
    // setting it is enough to continue. In the last range, 03 sets FF and a bit beyond it; FF is
    // kept and the other has no PID to stand for.
    const std::vector<ScanCase> cases = {
        {"no ECU reports 0120",
         {{"0100", "7E8 06 41 00 18 00 00 00\r7E9 06 41 00 08 00 00 00"}},
         {"0100"},
         {{"7E8", {"0104", "0105"}}, {"7E9", {"0105"}}},
         {"0104", "0105"},
         ""},
        {"one ECU chains to 0120, which is no candidate: range maps are never values",
         {{"0100", "7E8 06 41 00 98 00 00 00\r7E9 06 41 00 08 00 00 01"},
          {"0120", "7E9 06 41 20 80 00 00 00"}},
         {"0100", "0120"},
         {{"7E8", {"0101", "0104", "0105"}}, {"7E9", {"0105", "0121"}}},
         {"0101", "0104", "0105", "0121"},
         ""},
        {"a later range that fails ends the scan",
         {{"0100", "7E8 06 41 00 18 00 00 01"}, {"0120", testing::NO_ANSWER}},
         {"0100", "0120"},
         {{"7E8", {"0104", "0105"}}},
         {"0104", "0105"},
         "[Velquist][pid-discovery] optional 0120 failed; ending PID range scan: ELM327 timeout "
         "for command 0120"},
        {"the last range has no successor",
         {{"0100", "7E8 06 41 00 00 00 00 01"},
          {"0120", "7E8 06 41 20 00 00 00 01"},
          {"0140", "7E8 06 41 40 00 00 00 01"},
          {"0160", "7E8 06 41 60 00 00 00 01"},
          {"0180", "7E8 06 41 80 00 00 00 01"},
          {"01A0", "7E8 06 41 A0 00 00 00 01"},
          {"01C0", "7E8 06 41 C0 00 00 00 01"},
          {"01E0", "7E8 06 41 E0 00 00 00 03"}},
         {"0100", "0120", "0140", "0160", "0180", "01A0", "01C0", "01E0"},
         {{"7E8", {"01FF"}}},
         {"01FF"},
         ""},
        {"a short mask keeps the ECU without codes; headerless answers are no ECU",
         {{"0100", "7E8 03 41 00 18\r41 00 18 00 00 00"}},
         {"0100"},
         {{"7E8", {}}},
         {},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log::LogCapture log;
        testing::ScriptedSession s(c.answers);
        auto plan = discover_live_plan(s.session);
        // A failing later range still gives a plan from the ranges already read; only a failure of
        // 0100 itself is an error, as the next test shows.
        ASSERT_TRUE(plan) << plan.error();
        EXPECT_EQ(s.commands, c.requests);
        EXPECT_EQ(plan->ecus, c.ecus);
        EXPECT_EQ(plan->candidates, c.candidates);
        EXPECT_EQ(log.lines_starting("[Velquist][pid-discovery]"),
                  c.log.empty() ? Codes{} : Codes{c.log});
    }
}

// A plan stored after a failure would leave the session without ECUs for good, as an empty plan is
// kept and not discovered again. Leaving live_plan unset is what makes the second poll send 0100
// once more.
TEST(DiscoverLivePlan, AFailedFirstRangeStoresNothingAndTheNextPollTriesAgain) {
    testing::ScriptedSession s({{"0100", testing::NO_ANSWER}});
    for (int poll = 0; poll < 2; ++poll) {
        auto live = live_of(s.session);
        ASSERT_FALSE(live);
        EXPECT_EQ(live.error().text, "ELM327 timeout for command 0100");
        EXPECT_FALSE(s.session.live_plan);
    }
    EXPECT_EQ(s.commands, (Codes{"0100", "0100"}));
}

// Without headers no answer can be tied to an ECU. Discovery itself succeeds, but with an empty
// plan, so both routes fail with their own text and not with a timeout.
TEST(ReadLive, AVehicleWithoutHeadersHasNoEcuToShow) {
    testing::ScriptedSession s({{"0100", "41 00 18 00 00 00"}, {"0104", "41 04 80"}});
    for (int poll = 0; poll < 2; ++poll) {
        auto live = live_of(s.session);
        ASSERT_FALSE(live);
        EXPECT_EQ(live.error().text,
                  "No ECU-addressed live data responses were returned for ISO 15765-4 (CAN "
                  "11/500).");
    }
    auto next = live_next_of(s.session, "", "");
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().text, "No ECU-addressed live data responders were discovered.");
    // The empty plan is kept: 0100 went out once.
    EXPECT_EQ(commands_starting(s.commands, "01"), Codes{"0100"});
}

// An OBD-on-UDS car is read with ReadDataByIdentifier: the plan from the
// F4xx supported maps, each value as the PID it mirrors.
TEST(ReadLive, UdsCarsAreReadThroughTheIdentifiersThatMirrorServiceOne) {
    for (Adapter adapter : {Adapter::elm327, Adapter::bridge}) {
        SCOPED_TRACE(adapter == Adapter::bridge ? "bridge" : "elm327");
        auto s = testing::open_sim_session("uds", adapter);
        s->session.info.protocol = "OBDonUDS or ZEVonUDS, 1 responder(s)";
        // This field selects ReadDataByIdentifier. The test sets it by hand after opening the
        // session and before the first poll, because that poll discovers the plan with the chosen
        // service.
        s->session.application = ObdApplication::on_uds;
        const Json facts = s->sim.car->describe();
        const Codes engine = reported_dids(facts["ecus"][0]);
        const Codes gearbox = reported_dids(facts["ecus"][1]);

        auto live = live_of(s->session);
        ASSERT_TRUE(live) << live.error();
        ASSERT_TRUE(s->session.live_plan);
        // The plan holds service 01 codes although it was read from F4xx maps, so caching, catalog
        // lookup and the page work with one kind of code for both sorts of car.
        EXPECT_EQ(s->session.live_plan->ecus,
                  (std::map<std::string, Codes>{{"7E8", engine}, {"7E9", gearbox}}));
        EXPECT_TRUE(live->uds);
        EXPECT_EQ(live->obd.application.protocol, "OBDonUDS or ZEVonUDS");
        ASSERT_EQ(live->ecus.size(), 2u);
        EXPECT_EQ(row_states(live->ecus[0].pids).front(), engine.front());
        for (const auto& command : s->commands()) {
            EXPECT_FALSE(command.starts_with("01")) << command;
        }

        // /api/live/next: every candidate gets its value, from F4xx requests.
        std::set<std::string> answered;
        // One cycle asks each code alone and the next may use batches, so twice the list's length
        // is ample. Rows are collected over both, since neither form may lose a code.
        for (std::size_t i = 0; i < 2 * engine.size(); ++i) {
            auto next = live_next_of(s->session, "7E8", "");
            ASSERT_TRUE(next) << next.error();
            for (const auto& row : next->rows) answered.insert(row.id);
        }
        EXPECT_EQ(answered, std::set<std::string>(engine.begin(), engine.end()));
        // The bridge's transcript shows SEND lines with an identifier in front, the ELM327's the
        // bare request, hence the different prefixes.
        const auto requests = commands_starting(s->commands(), adapter == Adapter::bridge ? "SEND" : "22");
        EXPECT_FALSE(requests.empty());
        if (adapter == Adapter::elm327) {
            for (const auto& request : requests) {
                EXPECT_TRUE(request.starts_with("22F4")) << request;
            }
            // Once each answered alone, three identifiers per request (seven bytes).
            EXPECT_TRUE(std::ranges::any_of(requests, [](const std::string& request) {
                // 22 and three identifiers of four digits make 14 characters; the digit telling
                // the adapter how many answers to expect can make it 15.
                return request.size() == 14 || request.size() == 15;
            }));
        }
    }
}

// F40C is 010C: with the car's clock held, the UDS car's rows are its
// classic twin's, value for value.
TEST(ReadLive, UdsValuesAreTheClassicTwinsValues) {
    // Both cars get the same held time, because values that run on with the clock would differ
    // between two sessions polled one after the other.
    auto classic = testing::open_sim_session("default", Adapter::elm327, {"car-time=20"});
    auto uds = testing::open_sim_session("uds", Adapter::bridge, {"car-time=20"});
    uds->session.application = ObdApplication::on_uds;
    std::map<std::string, PidRow> classic_rows, uds_rows;
    for (auto* s : {classic.get(), uds.get()}) {
        auto& rows = s == uds.get() ? uds_rows : classic_rows;
        for (int i = 0; i < 60; ++i) {
            auto next = live_next_of(s->session, "7E8", "");
            ASSERT_TRUE(next) << next.error();
            // A later row replaces an earlier one of the same code, so the maps end with the
            // newest values, read in batches where the ECU takes them.
            for (const auto& row : next->rows) rows[row.id] = row;
        }
    }
    // Guards against an empty comparison: the loop below would pass without a single row.
    EXPECT_GT(uds_rows.size(), 20u);
    for (const auto& [code, row] : uds_rows) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(classic_rows.contains(code));
        EXPECT_EQ(row.value, classic_rows[code].value);
        EXPECT_EQ(row.unit, classic_rows[code].unit);
    }
}

// On a 29-bit car the functional identifier is 18DB33F1, not 7DF. It has to be in place when the
// first value is asked, or no ECU would answer that poll.
TEST(ReadLive, TwentyNineBitCarsAreAskedOnTheirOwnFunctionalHeader) {
    for (Adapter adapter : {Adapter::elm327, Adapter::bridge}) {
        auto s = testing::open_sim_session("can29", adapter);
        auto live = live_of(s->session);
        ASSERT_TRUE(live) << live.error();
        EXPECT_EQ(s->session.link.header.text(), "18DB33F1");
        // The engine's first candidate has its value.
        EXPECT_FALSE(live->ecus.at(0).pids.at(0).missing);
        if (adapter == Adapter::elm327) {
            // The header is sent once although the scan and the value request follow it: the
            // ELM327 keeps it until changed. The bridge has no such setting, so there the
            // identifier stands on each SEND line.
            EXPECT_EQ(commands_starting(s->commands(), "AT SH"), Codes{"AT SH 18DB33F1"});
        } else {
            for (const auto& line : s->commands())
                EXPECT_TRUE(line.starts_with("SEND 18DB33F1 ")) << line;
        }
    }
}

// The K-line and J1850 ECUs are reached by the adapter's own header for the
// protocol; a CAN identifier would aim the requests at nobody.
TEST(ReadLive, NonCanCarsKeepTheAdaptersHeaderAndAnswerByTheirSourceAddress) {
    for (const char* scenario : {"kline", "kwp", "j1850-pwm", "j1850-vpw"}) {
        SCOPED_TRACE(scenario);
        auto s = testing::open_sim_session(scenario);
        const Json facts = s->sim.car->describe();
        auto live = live_of(s->session);
        ASSERT_TRUE(live) << live.error();
        std::map<std::string, Codes> expected;
        // The keys are the source addresses in the ECUs' headers. They are shorter than CAN
        // identifiers, and that is how functional_id_for and physical_id_for know to give none.
        for (const auto& ecu : facts["ecus"]) expected[ecu["address"]] = reported_pids(ecu);
        EXPECT_EQ(s->session.live_plan->ecus, expected);
        const std::string engine = facts["ecus"][0]["address"];
        // Asking one ECU by address must work without a header of its own; the request goes to the
        // whole bus and the answer is picked out by source address.
        auto rpm = live_next_of(s->session, engine, "010C");
        ASSERT_TRUE(rpm) << rpm.error();
        ASSERT_EQ(rpm->rows.size(), 1u);
        const PidRow& row = rpm->rows[0];
        // The row's value can also be text or a fraction; a whole number here shows that the
        // answer was decoded, with the bus's own header and checksum bytes kept out of the data.
        EXPECT_TRUE(std::holds_alternative<std::int64_t>(row.value)) << row.raw;
        EXPECT_EQ(row.raw_lines.size(), 1u) << row.raw;
        // Checked after both routes have run, so neither the functional nor the single-ECU request
        // touched the header.
        EXPECT_TRUE(commands_starting(s->commands(), "AT SH").empty());
        EXPECT_FALSE(live->ecus.at(0).pids.at(0).missing);
    }
}

// `ecu` and `pids` are the route's raw inputs, and `selected` is the plan address they must lead
// to. `queried` joins the row ids of each poll, so a batch shows as "010C+0105".
struct NextCase {
    std::string ecu;
    std::string pids;
    std::string selected;
    Codes queried;  // over four polls
};

// For "010c, 0105" the codes are trimmed and put in upper case. Poll one asks 010C and poll two
// 0105; now both lengths are known, so polls three and four ask the pair in one request. The order
// of the caller's list is kept, not the plan's.
TEST(ReadLiveNext, EcuChoiceAndRequestedPids) {
    // Each poll's PIDs, "+" between the PIDs of one batched request: a PID is
    // asked alone until the ECU has answered it once.
    const std::vector<NextCase> cases = {
        {"7E9", "", "7E9", {"0101", "0105", "010D", "011C"}},
        {"", "", "7E8", {"0101", "0103", "0104", "0105"}},
        // Not byte for byte a plan address: the first ECU, not a failure.
        {"7e9", "", "7E8", {"0101", "0103", "0104", "0105"}},
        {"07E9", "", "7E8", {"0101", "0103", "0104", "0105"}},
        {"7E8", "010c, 0105", "7E8", {"010C", "0105", "010C+0105", "010C+0105"}},
        // A code asked twice is asked once.
        {"7E8", " 0105,,010c ,0105", "7E8", {"0105", "010C", "0105+010C", "0105+010C"}},
        // Codes the ECU does not support are not asked.
        {"7E9", "010c, 0105,0101", "7E9", {"0105", "0101", "0105+0101", "0105+0101"}},
        {"7E8", "0101,0103", "7E8", {"0101", "0103", "0101+0103", "0101+0103"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ecu + " / " + c.pids);
        // Opened anew for each case, since the cursor and the codes already answered alone would
        // carry over and change the next case's sequence.
        auto s = testing::open_sim_session("default");
        Codes queried;
        for (int poll = 0; poll < 4; ++poll) {
            auto next = live_next_of(s->session, c.ecu, c.pids);
            ASSERT_TRUE(next) << next.error();
            queried.push_back(text::join(row_ids(next->rows), "+"));
            // query_pid names the first code asked. It equals the first row only because the ECU
            // answers it, which holds for all codes used here.
            EXPECT_EQ(next->rows.at(0).id, next->query_pid);
            for (const auto& ecu : next->ecus) {
                const bool selected = ecu.address == c.selected;
                // The other ECUs are listed with their supported codes but without rows, so the
                // page does not take old values for new ones.
                EXPECT_EQ(ecu.pids, selected ? next->rows : std::vector<PidRow>{});
                EXPECT_EQ(ecu.supported_pids, s->session.live_plan->ecus.at(ecu.address));
            }
        }
        EXPECT_EQ(queried, c.queried);
        // The value is also stored under the address chosen, not the one typed: "07E9" is cached
        // for 7E8. That is how the snapshot route gets to show it.
        EXPECT_EQ(s->session.live_cache.at(c.selected).rows.count(c.queried[0]), 1u);
    }
    auto s = testing::open_sim_session("default");
    // The gearbox supports neither code. Asking for nothing it can answer is a failure, not a
    // silent return to its full list.
    auto none = live_next_of(s->session, "7E9", "0104,010C");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text, "No supported live PIDs are available for ECU 7E9.");
}

// An 11-bit request identifier is the answer's less 8, so 7E8 gives 7E0. On 29 bits target and
// source change places: 18DAF110 gives 18DA10F1. Addresses just outside the ranges, 7E7 and 7F0,
// must not be shifted this way and take the functional identifier.
TEST(RequestHeaders, PhysicalForJ1979CanAddressesElseFunctional) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"7E8", "7E0"},
        {"7EF", "7E7"},
        {"18DAF110", "18DA10F1"},
        {"18DAF118", "18DA18F1"},
        // Not an ECU address of J1979 on CAN: the functional header.
        {"7E7", "7DF"},
        {"7F0", "7DF"},
        {"18DB33F1", "18DB33F1"},
        // No CAN identifier at all: the adapter keeps its own header.
        {"18DAF1", std::nullopt},
        {"10", std::nullopt},
    };
    for (const auto& [address, header] : cases) {
        auto id = request_id_for(address);
        // Compared as optionals, so "no identifier" is told apart from a wrong one.
        EXPECT_EQ(id ? std::optional(id->text()) : std::nullopt, header) << address;
    }
}

TEST(ReadLiveNext, HeaderIsTheEcusPhysicalOneAndIsSentOnlyOnChange) {
    auto s = testing::open_sim_session("can29");
    // This first call also discovers the plan, which has to exist before an ECU can be added to it
    // below.
    ASSERT_TRUE(live_next_of(s->session, "18DAF110", "0105"));
    EXPECT_EQ(commands_starting(s->commands(), "AT SH"), Codes{"AT SH 18DA10F1"});
    // A made-up 11-bit ECU beside the 29-bit ones, to watch the switch back.
    s->session.live_plan->ecus["7E8"] = {"010C"};

    // The exact commands one call must send, in order: with a header line when the target changes
    // and without one when it is the same as before.
    struct Step {
        std::string ecu, pids;
        Codes commands;
    };
    const std::vector<Step> steps = {
        {"18DAF118", "0105", {"AT SH 18DA18F1", "0105"}},
        {"7E8", "", {"AT SH 7E0", "010C"}},
        {"7E8", "", {"010C"}},
        {"18DAF110", "0105", {"AT SH 18DA10F1", "0105"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.ecu);
        // Cleared for each step, so a header command left over from the step before cannot satisfy
        // this one.
        s->sim.transcript->clear();
        auto next = live_next_of(s->session, step.ecu, step.pids);
        ASSERT_TRUE(next) << next.error();
        EXPECT_EQ(s->commands(), step.commands);
        // The link's record of the header must match what the adapter was told, as the next call
        // compares against it to decide whether to send AT SH.
        EXPECT_EQ(s->session.link.header, request_id_for(step.ecu));
        // The 29-bit ECUs answer; the made-up 7E8 does not, and that is no failure.
        EXPECT_EQ(next->rows.size(), step.ecu == "7E8" ? 0u : 1u);
    }
}

// /api/live/next leaves the adapter aimed at one ECU; a clear (or any other
// request for every ECU) that followed it unchanged would reach that one alone.
TEST(ReadLiveNext, RequestsForEveryEcuPutTheFunctionalHeaderBack) {
    for (const char* scenario : {"default", "can29"}) {
        SCOPED_TRACE(scenario);
        auto s = testing::open_sim_session(scenario);
        // The last address is chosen because its physical header differs from the functional one
        // and from the first ECU's, so a header left unchanged would show.
        const std::string gearbox = s->sim.car->addresses().back();
        ASSERT_TRUE(live_next_of(s->session, gearbox, ""));
        EXPECT_EQ(s->session.link.header, request_id_for(gearbox));
        s->sim.transcript->clear();
        auto cleared = clear_dtcs(s->session);
        ASSERT_TRUE(cleared) << cleared.error();
        // The header must come first: 04 sent before it would go to the gearbox alone. For 7E9 the
        // functional identifier is 7DF, for a 29-bit ECU 18DB33F1.
        EXPECT_EQ(s->commands(), (Codes{"AT SH " + functional_id_for(gearbox)->text(), "04"}));
        // Both ECUs cleared. With the gearbox's physical header still in place the count would be
        // 1, although the command itself would have succeeded.
        EXPECT_EQ(s->sim.car->clears(), 2u);
    }
}

// 0100 reports 0106, 010C and 0110. Only the 0106 answer is a value: the
// 010C answer lost its second byte, the 0110 request got the late answer to
// 0100 back (it carries 41 10 further on), and the padding after 0106's
// byte is not data.
TEST(ReadLive, ShortOrForeignAnswersGiveNoValueAndPaddingIsNoData) {
    // The byte after the header is the length: 03 covers 41, the PID and one data byte, and what
    // follows is padding. 010C needs two data bytes, so 1A followed by padding must not be read as
    // 1A 00.
    testing::ScriptedSession s({{"0100", "7E8 06 41 00 04 11 00 00"},
                                {"0106", "7E8 03 41 06 82 00 00 00 00"},
                                {"010C", "7E8 03 41 0C 1A 00 00 00 00"},
                                {"0110", "7E8 06 41 00 41 10 01 F4"}});
    LiveSnapshot live;
    // One poll per candidate; the snapshot kept is the last, in which all three have been asked
    // and only accepted answers have left a value.
    for (int poll = 0; poll < 3; ++poll) {
        auto polled = live_of(s.session);
        ASSERT_TRUE(polled) << polled.error();
        live = std::move(*polled);
    }
    const std::vector<PidRow>& rows = live.pids;
    EXPECT_EQ(row_states(rows), (Codes{"0106", "010C?", "0110?"}));
    // A fuel trim: 82 is 130, and (130 - 128) * 100 / 128 is 1.5625, shown as 1.6. The raw line is
    // kept whole, padding included.
    EXPECT_EQ(rows[0].value, PidValue{1.6});
    EXPECT_EQ(rows[0].raw_lines, Codes{"7E8 03 41 06 82 00 00 00 00"});
    // The same answers through the other route: the poll succeeds but has no row, rather than a
    // row with a wrong or guessed value.
    for (const char* pids : {"010C", "0110"}) {
        auto next = live_next_of(s.session, "7E8", pids);
        ASSERT_TRUE(next) << next.error();
        EXPECT_TRUE(next->rows.empty()) << pids;
    }
}

// A late answer after a time-out waits in the input; it is dropped before
// the next request instead of being read as its answer.
TEST(ReadLiveNext, ALateAnswerNeverBecomesTheNextValue) {
    log::LogCapture log;
    testing::ScriptedSession s(
        {{"0100", "7E8 06 41 00 00 10 00 00"}, {"010C", testing::NO_ANSWER}});
    ASSERT_TRUE(live_next_of(s.session, "7E8", ""));  // the plan; 010C times out
    // The late line carries 1A F8, which is 6904 / 4 = 1726 rpm, and ends with its own prompt, so
    // by its form it is a complete answer to the next request. It is due after 100 ms.
    s.stream->send("7E8 04 41 0C 1A F8 00 00 00\r\r>", Millis(100));
    // Moves past the arrival time, so the old answer is already waiting when the next request is
    // made.
    s.clock.advance(Millis(200));
    s.answers["010C"] = "7E8 04 41 0C 0B B8 00 00 00";
    auto next = live_next_of(s.session, "7E8", "");
    ASSERT_TRUE(next) << next.error();
    ASSERT_EQ(next->rows.size(), 1u);
    // 0B B8 is 3000 / 4 = 750, the new answer; 1726 here would mean the late one had been read.
    EXPECT_EQ(next->rows[0].value, PidValue{std::int64_t{750}});
    EXPECT_TRUE(log.contains("[Velquist][elm327] discarded"))
        << ::testing::PrintToString(log.lines());
}

// An answer longer than one CAN frame is joined before it is decoded.
TEST(ReadLive, AMode01AnswerOverSeveralFramesIsJoined) {
    // The masks chain through four ranges to offer 0170 alone. Its answer announces 0C, twelve
    // bytes: 41, 70 and ten of data. The first frame carries six of them and the second, numbered
    // 21, the other six, so the last 00 is padding.
    testing::ScriptedSession s(
        {{"0100", "7E8 06 41 00 00 00 00 01"},
         {"0120", "7E8 06 41 20 00 00 00 01"},
         {"0140", "7E8 06 41 40 00 00 00 01"},
         {"0160", "7E8 06 41 60 00 01 00 00"},
         {"0170", "7E8 10 0C 41 70 01 02 03 04\r7E8 21 05 06 07 08 09 0A 00"}});
    auto live = live_of(s.session);
    ASSERT_TRUE(live) << live.error();
    EXPECT_EQ(row_states(live->pids), (Codes{"0170"}));
    // The value is the ten data bytes as text. It would stop at 04 if only the first frame were
    // read and end in 00 if the length were ignored.
    EXPECT_EQ(live->pids[0].value, PidValue{std::string("01 02 03 04 05 06 07 08 09 0A")});
    auto next = live_next_of(s.session, "7E8", "0170");
    ASSERT_TRUE(next) << next.error();
    ASSERT_EQ(next->rows.size(), 1u);
    EXPECT_EQ(next->rows[0].value, PidValue{std::string("01 02 03 04 05 06 07 08 09 0A")});
}

TEST(ObdSummary, ClassifiesByProtocolAndStandardTexts) {
    struct Case {
        std::string protocol, standard;
        // The number of supported PIDs matters for a classic car: with none reported nothing
        // counts as recognised, while a UDS text is recognised even at 0.
        std::size_t supported;
        std::string application, family, probe;
    };
    // ZEV or J1979-3 in either text wins over the more general UDS match, and the comparison
    // ignores case. A text naming neither is plain OBD if PIDs were reported, as in the first row.
    const std::vector<Case> cases = {
        {"ISO 15765-4 (CAN 11/500)", "", 5, "OBD", "SAE J1979", "0100"},
        {"ISO 15765-4 (CAN 11/500)", "", 0, "", "", ""},
        {"ISO 15765-4 OBDonUDS", "", 0, "OBDonUDS or ZEVonUDS", "SAE J1979-2 / SAE J1979-3",
         "22F810"},
        // Plain substrings: the UDS label itself mentions ZEV.
        {"OBDonUDS or ZEVonUDS, 1 responder(s)", "", 0, "ZEVonUDS", "SAE J1979-3", "22F810"},
        {"x", "SAE J1979-2", 3, "OBDonUDS or ZEVonUDS", "SAE J1979-2 / SAE J1979-3", "22F810"},
        {"x", "sae j1979-3", 3, "ZEVonUDS", "SAE J1979-3", "22F810"},
        {"ISO 15765-4", "EOBD, ZEV capable", 3, "ZEVonUDS", "SAE J1979-3", "22F810"},
    };
    // A default link is an ELM327, which the loop relies on; the PiCAN2 kind is set only for the
    // last check.
    AdapterLink link;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol + " / " + c.standard);
        const ObdSummary obd = obd_summary(link, "USB serial", c.protocol, c.standard, c.supported);
        EXPECT_EQ(obd.transport, "USB serial");
        EXPECT_EQ(obd.application.protocol, c.application);
        EXPECT_EQ(obd.application.family, c.family);
        EXPECT_EQ(obd.application.probe, c.probe);
        EXPECT_EQ(obd.transport_protocol, c.protocol);
        EXPECT_EQ(obd.obd_standard, c.standard);
        EXPECT_EQ(obd.adapter, "ELM327");
    }
    link.adapter = AdapterKind::pican2;
    EXPECT_EQ(obd_summary(link, "Ethernet TCP", "P", "", 1).adapter, "PiCAN2 Bridge");
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

// The simulator's own value of one PID now, decoded like any answer.
PidValue simulator_value(testing::SimSession& s, std::size_t ecu, const std::string& code) {
    // `code` must hold a valid PID, as the result of pid_byte is used without a check. For 010C
    // the request is 01 0C.
    const std::vector<std::uint8_t> request{0x01, *pid_byte(code)};
    // Just one ECU is asked, by its index in the car, so exactly one answer is expected even for a
    // PID that several support.
    const std::size_t ecus[] = {ecu};
    auto answers = s.sim.car->request(s.clock.now(), ecus, sim::Addressing::physical, request);
    EXPECT_EQ(answers.size(), 1u) << code;
    if (answers.empty()) return {};
    const auto& message = answers.front().messages.front();
    // The first two bytes, 41 and the PID, are cut off, since decode_pid takes data only. It goes
    // around the adapter, headers and batch splitting, which makes it a check on those.
    auto row = decode_pid(testing::shipped_catalog(), code,
                          std::span<const std::uint8_t>(message).subspan(2), "", {});
    return row ? row->value : PidValue{};
}

// PIDs of the engine ECU whose values stay put while the clock runs on.
const char* const STEADY_PIDS = "0101,0103,011C,0151,0105,0104,010D";

// In a batched answer the PIDs and their data stand back to back, so one wrong length shifts the
// values after it. Comparing each row with the simulator's value therefore tests the splitting as
// well.
TEST(ReadLiveNext, CanEcusAnswerUpToSixPidsInOneRequestOnEitherAdapter) {
    for (auto adapter : {Adapter::elm327, Adapter::bridge}) {
        for (const char* scenario : {"default", "can29"}) {
            SCOPED_TRACE(std::string(scenario) + (adapter == Adapter::bridge ? " bridge" : " elm327"));
            auto s = testing::open_sim_session(scenario, adapter);
            const std::string engine = s->sim.car->addresses().front();
            // Seven PIDs, so seven polls ask each alone once. With one poll fewer, a length would
            // still be unknown and the next poll would not be a full batch.
            for (int poll = 0; poll < 7; ++poll)  // each PID alone first
                ASSERT_TRUE(live_next_of(s->session, engine, STEADY_PIDS));
            for (int poll = 0; poll < 3; ++poll) {
                auto next = read_live_next(s->session, testing::shipped_catalog(), engine, STEADY_PIDS);
                ASSERT_TRUE(next) << next.error();
                // The list holds seven codes and a request at most six, so the batch must stop at
                // the limit.
                ASSERT_EQ(next->rows.size(), MAX_PIDS_PER_REQUEST);
                for (const auto& row : next->rows) {
                    EXPECT_FALSE(row.missing) << row.id;
                    EXPECT_EQ(row.value, simulator_value(*s, 0, row.id)) << row.id;
                }
            }
            EXPECT_EQ(s->session.live_cache.at(engine).batching, PidBatching::works);
        }
    }
}

// Polls one to seven ask each PID alone, and the eighth asks six together and gets one. From then
// on the ECU is asked singly, and no poll may come back empty, the failed batch included.
TEST(ReadLiveNext, AnEcuThatAnswersOnlyTheFirstPidOfABatchIsAskedOnePidAtATime) {
    log::LogCapture log;
    auto s = testing::open_sim_session("single-pid");
    std::set<std::string> answered;
    std::size_t batches = 0;
    for (int poll = 0; poll < 16; ++poll) {
        auto next = read_live_next(s->session, testing::shipped_catalog(), "7E8", STEADY_PIDS);
        ASSERT_TRUE(next) << next.error();
        ASSERT_FALSE(next->rows.empty()) << "poll " << poll << " lost its value";
        for (const auto& row : next->rows) answered.insert(row.id);
        // Adds one for a poll with several rows. This ECU never gives more than one, so the sum
        // has to stay 0.
        batches += next->rows.size() > 1;
    }
    EXPECT_EQ(batches, 0u);
    EXPECT_EQ(answered.size(), 7u) << "every PID keeps being read";
    // The verdict is kept in the cache entry for the ECU, so later polls do not try another batch.
    EXPECT_EQ(s->session.live_cache.at("7E8").batching, PidBatching::off);
    EXPECT_EQ(log.lines_starting("[Velquist][live] ECU 7E8 answered 1 of 6"),
              Codes{"[Velquist][live] ECU 7E8 answered 1 of 6 PIDs asked together; asking it one "
                    "PID per request"});
    // One batched request was tried, then none ("01" + two PIDs or more; a
    // single request is "01" + one PID, perhaps with a count digit).
    std::size_t batched_requests = 0;
    for (const auto& command : commands_starting(s->commands(), "01"))
        batched_requests += command.size() >= 6;
    EXPECT_EQ(batched_requests, 1u);
}

// Polls /api/live's reading `polls` times; every poll must succeed.
void poll_live(testing::SimSession& s, std::size_t polls) {
    for (std::size_t poll = 0; poll < polls; ++poll) {
        auto live = read_live(s.session, testing::shipped_catalog());
        ASSERT_TRUE(live) << live.error();
    }
}

// The service 01 requests that asked more than one PID ("01" + PIDs,
// perhaps a count digit after them).
std::size_t batched_requests(const std::vector<std::string>& commands) {
    std::size_t count = 0;
    // The comparison adds 1 when true: 01040105 counts, 0104 and 01042 do not.
    for (const auto& command : commands_starting(commands, "01")) count += command.size() >= 6;
    return count;
}

// A functional batch is answered by several ECUs at once, so the lengths must be known from all
// that report a code before it can join. The test checks that this takes exactly one cycle and
// that the next one is batched throughout.
TEST(ReadLive, CandidatesAreAskedTogetherOnceEveryEcuAnsweredThemAlone) {
    Codes steady;
    for (auto code : text::split(STEADY_PIDS, ',')) steady.emplace_back(code);
    for (auto adapter : {Adapter::elm327, Adapter::bridge}) {
        for (const char* scenario : {"default", "can29"}) {
            SCOPED_TRACE(std::string(scenario) + (adapter == Adapter::bridge ? " bridge" : " elm327"));
            auto s = testing::open_sim_session(scenario, adapter);
            // Polled once by itself, because the number of candidates is known only when the plan
            // exists.
            ASSERT_NO_FATAL_FAILURE(poll_live(*s, 1));
            const LivePlan& plan = *s->session.live_plan;
            const std::size_t count = plan.candidates.size();
            ASSERT_NO_FATAL_FAILURE(poll_live(*s, count - 1));  // each candidate alone first
            const auto addresses = s->sim.car->addresses();
            // After a full cycle of single requests no batch has been tried yet, so there is no
            // verdict either way.
            EXPECT_EQ(s->session.live_cache.at(addresses.front()).batching, PidBatching::untried);

            // Forget every value: one cycle of batches must bring all back.
            for (auto& [address, entry] : s->session.live_cache) entry.rows.clear();
            // Division rounded up: 13 candidates need (13 + 5) / 6 = 3 requests. The rows were
            // cleared just before, yet batches must still go out, so having answered alone is not
            // judged by the cached rows.
            const std::size_t batches = (count + MAX_PIDS_PER_REQUEST - 1) / MAX_PIDS_PER_REQUEST;
            ASSERT_NO_FATAL_FAILURE(poll_live(*s, batches));
            // The bridge's transcript holds no ELM327 commands; its ECUs'
            // `works` below says they answered whole batches.
            if (adapter == Adapter::elm327) {
                // Counts over the whole transcript, the first cycle included, so it also shows
                // that nothing was batched too early.
                EXPECT_EQ(batched_requests(s->commands()), batches);
            }

            // The index serves twice, for the address and for the simulator's ECU, so both lists
            // must be in the same order.
            for (std::size_t index = 0; index < addresses.size(); ++index) {
                const LiveCacheEntry& entry = s->session.live_cache.at(addresses[index]);
                EXPECT_EQ(entry.batching, PidBatching::works) << addresses[index];
                for (const auto& code : plan.ecus.at(addresses[index])) {
                    auto row = entry.rows.find(code);
                    ASSERT_NE(row, entry.rows.end()) << addresses[index] << " " << code;
                    // Presence is checked for all codes, but values only for the steady ones: the
                    // others may have moved on since their batch was read.
                    if (std::ranges::find(steady, code) != steady.end()) {
                        EXPECT_EQ(row->second.value, simulator_value(*s, index, code))
                            << addresses[index] << " " << code;
                    }
                }
            }
        }
    }
}

// With the car's clock held, three cycles of /api/live (the first alone, then
// batches: six PIDs per service 01 request, three identifiers per UDS one)
// leave both cars' ECUs with the same rows, value for value.
TEST(ReadLive, UdsCarsTakeBatchesOfIdentifiersAndMatchTheirClassicTwin) {
    auto classic = testing::open_sim_session("default", Adapter::bridge, {"car-time=20"});
    auto uds = testing::open_sim_session("uds", Adapter::elm327, {"car-time=20"});
    uds->session.application = ObdApplication::on_uds;
    // The adapters differ as well as the services, so equal rows also show that neither adapter
    // changes a value.
    for (auto* s : {classic.get(), uds.get()}) {
        ASSERT_NO_FATAL_FAILURE(poll_live(*s, 1));
        ASSERT_NO_FATAL_FAILURE(poll_live(*s, 3 * s->session.live_plan->candidates.size()));
    }
    // Has to hold before the rows are compared, as the loop below takes its addresses and codes
    // from the UDS car alone.
    ASSERT_EQ(uds->session.live_plan->ecus, classic->session.live_plan->ecus);
    for (const auto& [address, codes] : uds->session.live_plan->ecus) {
        SCOPED_TRACE(address);
        const LiveCacheEntry& mirrored = uds->session.live_cache.at(address);
        const LiveCacheEntry& twin = classic->session.live_cache.at(address);
        EXPECT_EQ(mirrored.batching, PidBatching::works);
        EXPECT_EQ(twin.batching, PidBatching::works);
        // Together with the lookup below this rules out a code lost in a batch: the UDS car must
        // have a row for its full list, and each must exist in the twin.
        ASSERT_EQ(mirrored.rows.size(), codes.size());
        for (const auto& [code, row] : mirrored.rows) {
            ASSERT_TRUE(twin.rows.contains(code)) << code;
            EXPECT_EQ(row.value, twin.rows.at(code).value) << code;
        }
    }
    EXPECT_TRUE(std::ranges::any_of(commands_starting(uds->commands(), "22F4"), [](const auto& c) {
        return c.size() >= 14;  // 22 and three identifiers
    }));
}

// On functional requests one ECU's failure affects all: the candidates it reports can no longer be
// batched, even though another ECU might take them together.
TEST(ReadLive, AnEcuThatAnswersOnlyTheFirstPidOfABatchSendsEveryCandidateBackToSingleRequests) {
    log::LogCapture log;
    auto s = testing::open_sim_session("single-pid");
    ASSERT_NO_FATAL_FAILURE(poll_live(*s, 1));
    const std::size_t count = s->session.live_plan->candidates.size();
    // With the poll above this makes count + 1: a full cycle alone, then the single batch that
    // shows the ECU answering one PID only.
    ASSERT_NO_FATAL_FAILURE(poll_live(*s, count));  // a cycle alone, then one batch
    EXPECT_EQ(s->session.live_cache.at("7E8").batching, PidBatching::off);
    // Searched without the batch size, as that depends on how many candidates went into the
    // request. One line means the verdict was reached once and not again on later polls.
    EXPECT_EQ(log.lines_starting("[Velquist][live] ECU 7E8 answered 1 of").size(), 1u);

    // The engine reports every candidate, so each is asked alone again and
    // no value is lost.
    const std::size_t tried = batched_requests(s->commands());
    // Without this, values from the first cycle would hide a code that is no longer asked.
    for (auto& [address, entry] : s->session.live_cache) entry.rows.clear();
    ASSERT_NO_FATAL_FAILURE(poll_live(*s, count));
    EXPECT_EQ(batched_requests(s->commands()), tried);
    // Covers the gearbox too: its codes are also among the engine's, so one cycle of single
    // functional requests has to refill both ECUs completely.
    for (const auto& [address, codes] : s->session.live_plan->ecus)
        EXPECT_EQ(s->session.live_cache.at(address).rows.size(), codes.size()) << address;
}

}  // namespace
}  // namespace vq
