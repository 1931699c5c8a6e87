// The adapter dialogues against the simulator: an ELM327 and a CAN bridge
// built from how the real devices behave, not from our parser, on a
// FakeClock so that every time-out runs instantly.
#include <gtest/gtest.h>

#include <algorithm>

#include "adapter/exchange.h"
#include "adapter/vehicle_dialogue.h"
#include "base/log.h"
#include "base/text.h"
#include "sim/sim.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

// One simulated adapter with the link that talks to it. link.clock points at the member `clock`,
// so an object must stay where it was built; `clock` is declared first and is therefore destroyed
// last.
struct SimLink {
    FakeClock clock;
    AdapterLink link;
    sim::SimHandle handle;

    SimLink(bool bridge, std::string scenario, std::vector<std::string> faults = {}) {
        sim::SimConfig config;
        config.scenario = std::move(scenario);
        config.faults = std::move(faults);
        auto opened = bridge ? sim::open_in_process_bridge(clock, config)
                             : sim::open_in_process_elm327(clock, config);
        // A constructor cannot return the error, so it throws, and GoogleTest reports the test as
        // failed.
        if (!opened) throw std::runtime_error(opened.error().text);
        handle = std::move(*opened);
        link.kind = bridge ? LinkKind::tcp : LinkKind::serial;
        link.adapter = bridge ? AdapterKind::pican2 : AdapterKind::elm327;
        link.stream = std::move(handle.stream);
        link.clock = &clock;
    }
};

// The id must be one that find_protocol knows, since its result is dereferenced unchecked.
Status bring_up(SimLink& s, std::string_view protocol_id) {
    return dialogue_for(s.link).bring_up(s.link, *find_protocol(protocol_id), AdapterReset::full);
}

// Sends a request written as pairs of hex digits: "0902" becomes the bytes 09 02. An odd last
// digit would be dropped, and each pair must be valid hex because the parsed value is dereferenced
// directly.
Result<AdapterResponse> ask(SimLink& s, std::string_view hex, Millis timeout) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(*text::parse_hex_byte(hex.substr(i, 2)));
    return dialogue_for(s.link).request(s.link, {bytes}, timeout);
}

// The addresses come in the order of the simulator's description, unsorted; a caller that compares
// them with headers_of needs them in ascending order.
std::vector<std::string> ecu_addresses(const std::string& scenario) {
    std::vector<std::string> addresses;
    Json facts = sim::describe_scenario(scenario);
    for (const auto& ecu : facts["ecus"]) addresses.push_back(ecu["address"].get<std::string>());
    return addresses;
}

// Keeps one entry per frame, so comparing with the ECU list also catches an ECU that answered
// twice or not at all. A frame without a header shows up as "-".
std::vector<std::string> headers_of(const AdapterResponse& response) {
    std::vector<std::string> headers;
    for (const auto& frame : response.frames) headers.push_back(frame.header.value_or("-"));
    std::sort(headers.begin(), headers.end());
    return headers;
}

// The VIN of one ECU from the frames of a "0902" answer. An ELM327 prints
// the control bytes (10 14 49 02 01 ..., 21 ..., 22 ...); the bridge lines
// come without them (14 49 02 01 ..., then seven data bytes per frame).
std::string vin_from(const AdapterResponse& response, const std::string& header, bool bridge) {
    // Frames are joined in the order they arrived. For the ELM327, 10 14 49 02 01 and three
    // characters lose the 10 and give seven bytes; the frames starting 21 and 22 give seven each.
    // That makes 21 bytes: four before the VIN and its 17 characters.
    std::vector<std::uint8_t> message;
    for (const auto& frame : response.frames) {
        // Skipping empty payloads also keeps begin() + 1 within the vector.
        if (frame.header != header || frame.payload.empty()) continue;
        auto data = frame.payload.begin() + (bridge ? 0 : 1);
        message.insert(message.end(), data, frame.payload.end());
    }
    // Length byte, 49 02 01, then the 17 characters.
    if (message.size() < 21) return {};
    return std::string(message.begin() + 4, message.begin() + 21);
}

// One row of a test table: the simulated car, the protocol to bring up, the kind of adapter and
// the simulator's fault names. The non-CAN test builds an ELM327 for each row and does not read
// `bridge`.
struct CarCase {
    std::string scenario;
    std::string protocol;
    bool bridge;
    std::vector<std::string> faults;
};

TEST(SimDialogue, BringUpThenPidsAndVinFromEveryEcu) {
    const std::vector<CarCase> cases = {
        {"default", "auto", false, {}},
        {"default", "iso15765-11-500", false, {"split-writes", "nul", "linefeeds"}},
        {"default", "iso15765-11-500", false, {"trickle=1", "latency-ms=30"}},
        {"can29", "iso15765-29-500", false, {}},
        {"can250", "iso15765-11-250", false, {}},
        {"default", "iso15765-11-500", true, {}},
        {"default", "iso15765-11-500", true, {"bridge-ok", "bridge-compact", "split-writes"}},
        {"can29", "iso15765-29-500", true, {}},
    };
    log::LogCapture quiet;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario + " " + c.protocol + (c.bridge ? " bridge" : " elm327") + " " +
                     text::join(c.faults, ","));
        // A new simulator and link for each row, so that no adapter state carries over from the
        // row before.
        SimLink s(c.bridge, c.scenario, c.faults);
        auto up = bring_up(s, c.protocol);
        // A failed ASSERT ends the whole test, so later rows do not run; the trace above names the
        // row that failed.
        ASSERT_TRUE(up) << up.error();
        EXPECT_FALSE(s.link.protocol_label.empty());

        auto addresses = ecu_addresses(c.scenario);
        // headers_of returns its list sorted, so the expected addresses must be sorted too.
        std::sort(addresses.begin(), addresses.end());
        auto pids = ask(s, "0100", 4200ms);
        ASSERT_TRUE(pids) << pids.error();
        EXPECT_EQ(headers_of(*pids), addresses) << pids->raw;
        for (const auto& frame : pids->frames) {
            // 41 00 and the four bytes of supported-PID bits make six.
            ASSERT_GE(frame.payload.size(), 6u);
            EXPECT_EQ(frame.payload[0], 0x41);
            EXPECT_EQ(frame.payload[1], 0x00);
        }

        auto vin = ask(s, "0902", 3200ms);
        ASSERT_TRUE(vin) << vin.error();
        // After the sort this is the lowest address; the VIN is checked for that ECU alone.
        EXPECT_EQ(vin_from(*vin, addresses[0], c.bridge),
                  sim::describe_scenario(c.scenario)["vin"].get<std::string>())
            << vin->raw;
    }
}

// K-line and J1850 cars: every line names its ECU by the source byte and
// loses its check byte; the VIN comes as five numbered messages.
TEST(SimDialogue, NonCanCarsAnswerByTheirSourceAddress) {
    const std::vector<CarCase> cases = {
        {"kline", "auto", false, {}},
        {"kline", "iso9141", false, {"split-writes"}},
        {"kwp", "auto", false, {}},
        {"kwp-5baud", "iso14230", false, {}},
        {"j1850-pwm", "auto", false, {}},
        {"j1850-pwm", "j1850-pwm", false, {"linefeeds"}},
        {"j1850-vpw", "j1850-vpw", false, {}},
    };
    log::LogCapture quiet;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario + " " + c.protocol + " " + text::join(c.faults, ","));
        SimLink s(false, c.scenario, c.faults);
        ASSERT_TRUE(bring_up(s, c.protocol));

        auto addresses = ecu_addresses(c.scenario);
        auto pids = ask(s, "0100", 4200ms);
        ASSERT_TRUE(pids) << pids.error();
        // The addresses are not sorted here, so this holds only while the simulator describes
        // these ECUs in ascending order.
        EXPECT_EQ(headers_of(*pids), addresses) << pids->raw;
        for (const auto& frame : pids->frames) {
            EXPECT_EQ(frame.kind(), FrameKind::non_can);
            // Exactly six: a check byte left on the line would make seven.
            EXPECT_EQ(frame.payload.size(), 6u) << pids->raw;
            EXPECT_EQ(frame.payload[0], 0x41);
            EXPECT_EQ(frame.payload[1], 0x00);
        }

        auto vin = ask(s, "0902", 3200ms);
        ASSERT_TRUE(vin) << vin.error();
        std::string text;
        std::uint8_t number = 0;
        for (const auto& frame : vin->frames) {
            ASSERT_EQ(frame.header, addresses[0]);
            // 49 02, the message number and four data bytes.
            ASSERT_EQ(frame.payload.size(), 7u);
            // The number is raised before the comparison, so the messages must be numbered 1, 2, 3
            // and so on in order of arrival; a gap or a swap fails.
            EXPECT_EQ(frame.payload[2], ++number);
            text.append(frame.payload.begin() + 3, frame.payload.end());
        }
        // Five messages of four bytes carry 20 bytes, three more than the VIN's 17 characters; the
        // surplus is the NUL padding in front.
        EXPECT_EQ(text, std::string(3, '\0') +
                            sim::describe_scenario(c.scenario)["vin"].get<std::string>())
            << vin->raw;
    }
}

// Brings up a 250 kbit/s protocol, so that a label fixed at 500 would be noticed, and checks that
// requests go to the 11-bit functional identifier 7DF.
TEST(SimDialogue, BridgeLabelsFollowTheProtocolDigit) {
    SimLink s(true, "can250");
    ASSERT_TRUE(bring_up(s, "iso15765-11-250"));
    EXPECT_EQ(s.link.protocol_label, "PiCAN2 SocketCAN 11/250");
    EXPECT_EQ(s.link.header.text(), "7DF");
}

// After an automatic bring-up the bus is selected by identifier width alone. Both ECUs of each car
// must then answer, which shows that the request was not aimed at a single one.
TEST(SimDialogue, CanBusAimsRequestsAtTheFunctionalIdentifier) {
    SimLink eleven(false, "default");
    ASSERT_TRUE(bring_up(eleven, "auto"));
    ASSERT_TRUE(dialogue_for(eleven.link).select_can_bus(eleven.link, {CanIdWidth::bits11}));
    auto a = ask(eleven, "0100", 4200ms);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(headers_of(*a), (std::vector<std::string>{"7E8", "7E9"}));

    SimLink extended(false, "can29");
    ASSERT_TRUE(bring_up(extended, "auto"));
    ASSERT_TRUE(
        dialogue_for(extended.link).select_can_bus(extended.link, {CanIdWidth::bits29}));
    EXPECT_EQ(extended.link.header.text(), "18DB33F1");
    auto b = ask(extended, "0100", 4200ms);
    ASSERT_TRUE(b) << b.error();
    // In these 29-bit identifiers F1 is the tester the answer goes to, and the last byte is the
    // ECU that sent it.
    EXPECT_EQ(headers_of(*b), (std::vector<std::string>{"18DAF110", "18DAF118"}));
}

// The traffic log holds the lines as they went over the wire, the request
// first, and only exchanges that reached the adapter.
TEST(SimDialogue, TrafficLogNotesEachExchangeRequestFirst) {
    struct Case {
        bool bridge;
        std::string request_line;
    };
    for (const Case& c : {Case{false, "0100"}, Case{true, "SEND 7DF 0201000000000000"}}) {
        SimLink s(c.bridge, "default");
        ASSERT_TRUE(bring_up(s, "iso15765-11-500"));
        TrafficLog traffic;
        // Attached only after the bring-up, so that entry 0 is the request and not a set-up
        // command.
        s.link.traffic = &traffic;
        auto answer = ask(s, "0100", 4200ms);
        ASSERT_TRUE(answer) << answer.error();
        (void)dialogue_for(s.link).aim(s.link, CanId(0x7E0, CanIdWidth::bits11));  // no bridge line

        const auto entries = traffic.since(0);
        ASSERT_GE(entries.size(), 3u) << c.request_line;
        EXPECT_EQ(entries[0].direction, TrafficDirection::sent);
        EXPECT_EQ(entries[0].text, c.request_line);
        std::vector<std::string> answered;
        // On the bridge every later entry must belong to the request, because aiming writes no
        // line there. On the ELM327 the loop stops after entries 1 and 2, since entry 3 is already
        // the aim command.
        for (std::size_t i = 1; i < (c.bridge ? entries.size() : 3u); ++i) {
            EXPECT_EQ(entries[i].direction, TrafficDirection::received);
            EXPECT_EQ(entries[i].exchange, entries[0].exchange);
            answered.push_back(entries[i].text);
        }
        EXPECT_EQ(answered.size(), 2u) << "one line per ECU: " << text::join(answered, " | ");
        if (c.bridge) continue;
        // The request, two answers, AT SH 7E0 and the reply to it.
        ASSERT_EQ(entries.size(), 5u);
        EXPECT_EQ(entries[3].text, "AT SH 7E0");
        EXPECT_EQ(entries[3].exchange, entries[0].exchange + 1);
    }
}

// Output that never ends in a prompt must use up the full time-out on the fake clock and then give
// an error that names the command.
TEST(SimDialogue, ElmWithoutPromptTimesOut) {
    SimLink s(false, "default", {"no-prompt"});
    MonoTime start = s.clock.now();
    auto r = exchange(s.link, "AT E0", 1800ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "ELM327 timeout for command AT E0");
    EXPECT_GE(s.clock.since(start), 1800ms);
}

// NO DATA from an ELM327 is a valid answer without frames, not an error, and the text stays
// readable in `raw`.
TEST(SimDialogue, SilentCarOnTheElmAnswersNoData) {
    SimLink s(false, "silent");
    ASSERT_TRUE(bring_up(s, "iso15765-11-500"));
    auto r = ask(s, "0100", 4200ms);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->frames.empty());
    EXPECT_NE(r->raw.find("NO DATA"), std::string::npos) << r->raw;
}

// A silent car leaves the bridge with nothing to print, so the request fails after three attempts.
// The lower time bound is three read time-outs plus the two 100 ms gaps between attempts.
TEST(SimDialogue, SilentCarOnTheBridgeCostsThreeShortAttempts) {
    log::LogCapture log;
    SimLink s(true, "silent");
    ASSERT_TRUE(bring_up(s, "iso15765-11-500"));
    MonoTime start = s.clock.now();
    auto r = ask(s, "0100", 4200ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text,
              "PiCAN2 bridge timeout for SEND 7DF 0201000000000000. Raw bridge data: <none> (3 "
              "PiCAN2 attempts)");
    // Each attempt waits a read time-out for the ECU, not the 4.2 s.
    EXPECT_GE(s.clock.since(start), 3 * LINK_READ_TIMEOUT + 2 * 100ms);
    EXPECT_LT(s.clock.since(start), 1s);
    // One TX and one RX line for each attempt, also when nothing was received.
    EXPECT_EQ(log.lines_starting("[Velquist][pican2] TX SEND 7DF 0201000000000000").size(), 3u);
    EXPECT_EQ(log.lines_starting("[Velquist][pican2] RX raw").size(), 3u);
}

// For the trouble-code services an OK without any frame means that no ECU has codes to report, so
// the result is NO DATA at once. Service 01 gets no such reading: the same silence there is
// retried and ends as an error.
TEST(SimDialogue, AcknowledgingBridgeWithSilentCarGivesNoDataForTroubleCodes) {
    log::LogCapture quiet;
    for (std::string_view request : {"03", "07", "0A"}) {
        SimLink s(true, "silent", {"bridge-ok"});
        MonoTime start = s.clock.now();
        auto r = ask(s, request, 3000ms);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->lines, std::vector<std::string>{"NO DATA"});
        EXPECT_LT(s.clock.since(start), 2 * 3000ms);  // one attempt, no retry
    }
    SimLink s(true, "silent", {"bridge-ok"});
    auto r = ask(s, "0100", 3000ms);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text.ends_with("Raw bridge data: OK (3 PiCAN2 attempts)")) << r.error();
}

// The bridge drops every control byte, so a consecutive frame whose data
// begin with a small byte must not lose it to the single-frame length rule.
TEST(SimDialogue, BridgeKeepsMultiFrameTroubleCodesIntact) {
    log::LogCapture quiet;
    SimLink s(true, "many-dtcs");
    auto r = ask(s, "07", 3000ms);
    ASSERT_TRUE(r) << r.error();
    // P0171 P0174 P0456 behind 47 03, across the first and second frame.
    const std::vector<std::uint8_t> codes = {0x47, 0x03, 0x01, 0x71, 0x01, 0x74, 0x04, 0x56};
    // The eight-byte message splits after six: the first line ends in 01 74 and the next begins
    // with 04 56. Taking that 04 for a length would lose it and break the sequence searched for.
    EXPECT_NE(std::search(r->bytes.begin(), r->bytes.end(), codes.begin(), codes.end()),
              r->bytes.end())
        << r->raw;
}

}  // namespace
}  // namespace vq
