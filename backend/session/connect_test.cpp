/*
 * Runs whole connects and checks what they leave behind: the returned attempt or failure envelope,
 * the session in the slot, the log lines, and the commands each simulated adapter received. Most
 * tests use in-process simulated devices. The others use providers whose opens fail, the demo
 * provider, or a real loopback socket. Time is measured on a fake clock, which lets the 35-second
 * budget be checked to the millisecond. The candidate lists and the parsing of ECU identities are
 * also tested on their own, without a connect.
 */
#include "session/connect.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "adapter/exchange.h"
#include "base/envelope.h"
#include "base/log.h"
#include "base/text.h"
#include "session/connect_candidates.h"
#include "session/connect_test_support.h"
#include "session/ecu_identity.h"
#include "sim/demo_device_provider.h"
#include "transport/fake_devices_for_tests.h"
#include "transport/system_device_provider.h"

namespace vq {
namespace {

using namespace std::chrono_literals;
using testing::FakeDeviceProvider;
using testing::SimDevices;

// The device provider takes part because port=auto is filled from the ports it lists. The query
// has the same form as a request's, so defaults such as baud 38400 come from the profile builder
// and not from the tests.
ConnectionProfile profile_for(const std::string& query, DeviceProvider& devices) {
    auto profile = build_connection_profile(parse_form_urlencoded(query), devices);
    EXPECT_TRUE(profile) << profile.error();
    return *profile;
}

std::vector<std::string> ids(const std::vector<ProtocolDescriptor>& protocols) {
    std::vector<std::string> out;
    for (const auto& p : protocols) out.emplace_back(p.id);
    return out;
}

using Texts = std::vector<std::string>;

TEST(ConnectCandidates, FollowTheAdapterEscalationAndBaud) {
    // The bridge rows show that neither the requested protocol nor autoEscalate changes its list;
    // the requested protocol shows only in the baud, 250000 for a 250 kbit one. In the serial rows
    // the requested values move to the front and their later duplicates vanish. A baud that is no
    // number, abc, is still passed on as the first candidate.
    struct Case {
        const char* query;
        Texts protocols;
        Texts bauds;
    } cases[] = {
        {"adapter=pican2",
         {"iso15765-11-500", "iso15765-29-500", "iso15765-11-250", "iso15765-29-250"},
         {"500000"}},
        {"adapter=pican2&protocol=iso15765-29-250&autoEscalate=true",
         {"iso15765-11-500", "iso15765-29-500", "iso15765-11-250", "iso15765-29-250"},
         {"250000"}},
        {"port=COM3", {"auto", "iso15765-11-500", "iso15765-29-500"}, {"38400", "115200", "9600"}},
        {"port=COM3&protocol=iso15765-29-500",
         {"iso15765-29-500", "auto", "iso15765-11-500"},
         {"38400", "115200", "9600"}},
        {"port=COM3&protocol=iso9141&autoEscalate=false", {"iso9141"}, {"38400", "115200", "9600"}},
        {"port=COM3&baud=abc&autoEscalate=false", {"auto"}, {"abc", "38400", "115200", "9600"}},
        {"port=COM3&baud=115200&autoEscalate=false", {"auto"}, {"115200", "38400", "9600"}},
        {"port=COM3&baud=9600&autoEscalate=false", {"auto"}, {"9600", "38400", "115200"}},
    };
    FakeDeviceProvider devices;
    for (const auto& c : cases) {
        auto candidates = build_connect_candidates(profile_for(c.query, devices));
        EXPECT_EQ(ids(candidates.protocols), c.protocols) << c.query;
        EXPECT_EQ(candidates.bauds, c.bauds) << c.query;
    }
}

// Four ports are listed; the first three are kept in their listed order and the fourth is dropped.
TEST(ConnectCandidates, TryAtMostThreePorts) {
    FakeDeviceProvider devices;
    devices.ports =
        std::vector<SerialPortInfo>{testing::typed_port("/dev/ttyS1", PortType::unknown),
                                    testing::typed_port("/dev/ttyS2", PortType::unknown),
                                    testing::typed_port("/dev/ttyS3", PortType::unknown),
                                    testing::typed_port("/dev/ttyS4", PortType::unknown)};
    auto candidates = build_connect_candidates(profile_for("port=auto", devices));
    EXPECT_EQ(candidates.ports, (Texts{"/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}));
}

// A connect on a FakeClock against in-process simulated adapters.
struct Connect {
    explicit Connect(std::string scenario, std::vector<std::string> faults = {})
        : devices(clock, sim::SimConfig{std::move(scenario), Millis{0}, std::move(faults), 1}) {}

    // Can be called repeatedly on one fixture: the slot and the simulated ports keep their state
    // between calls, which the reconnect tests depend on.
    Result<ConnectedAttempt> run(const std::string& query) {
        return connect_session(profile_for(query, devices), slot, devices, clock);
    }

    // The order of these members matters. The devices are constructed with the clock, so it comes
    // first. The slot comes after the devices because members are destroyed in reverse: a
    // session's stream adds to the devices' `closed` counter when it is dropped, so the devices
    // must still exist then.
    FakeClock clock;
    SimDevices devices;
    std::optional<VehicleSession> slot;
    log::LogCapture log;
};

// Takes the expected VIN from the simulator's own description of the scenario, so the tests hold
// no copy that could drift from it.
std::string vin_of(const char* scenario) {
    return sim::describe_scenario(scenario).at("vin");
}

TEST(Connect, DefaultCarGivesTheFullSession) {
    Connect c("default");
    // Read before the connect so that both the watchdog time and the total duration below can be
    // measured from the same instant.
    const MonoTime started = c.clock.now();
    auto attempt = c.run("port=/dev/ttyUSB0");
    ASSERT_TRUE(attempt) << attempt.error();
    EXPECT_EQ(attempt->port, "/dev/ttyUSB0");
    EXPECT_EQ(attempt->baud, "38400");
    EXPECT_EQ(attempt->protocol.id, "auto");
    EXPECT_EQ(attempt->protocol.elm, "0");
    EXPECT_EQ(attempt->timestamp.size(), 24u);

    ASSERT_TRUE(c.slot);
    EXPECT_EQ(c.slot->info.vin, vin_of("default"));
    EXPECT_EQ(c.slot->info.protocol, "OBD (SAE J1979), 2 ECU(s)");
    EXPECT_EQ(c.slot->info.ecu_name, "ELM327");
    EXPECT_EQ(c.slot->info.calibration_id, "VX41CAL0007, VX41TCM0102");
    EXPECT_EQ(c.slot->info.cvn, "1A2B3C4D, 00C0FFEE");
    EXPECT_EQ(c.slot->link.protocol_label, "OBD (SAE J1979), 2 ECU(s)");
    // The watchdog counts from when the link opened, not from the end of the connect.
    EXPECT_EQ(c.slot->last_valid_response, started);
    EXPECT_EQ(c.slot->transport, "USB serial");
    // The connect leaves the hints undecided on an ELM327 link; the bridge and the environment
    // switch, tested further down, give `off` instead.
    EXPECT_EQ(c.slot->link.response_count_hints, ResponseCountHints::untried);
    // Shows that time did pass during the connect. Without it, the check of last_valid_response
    // against `started` would also hold if that time were taken at the end.
    EXPECT_GT(c.clock.since(started), 1200ms);
    EXPECT_EQ(c.log.lines_starting("[Velquist][session]"),
              (Texts{"[Velquist][session] connected vin=" + vin_of("default") +
                     " protocol=OBD (SAE J1979), 2 ECU(s)"}));
}

TEST(Connect, OneFaultLineOnTheVinRequestIsAskedAgain) {
    // The fault hits the first 0902 alone, so the count of two below is one failed request and one
    // repeat on the same link.
    Connect c("default", {"error-once=0902"});
    // With escalation off only the requested protocol is tried, so a later protocol cannot hide a
    // failure of this one.
    auto answer = c.run("port=/dev/ttyUSB0&autoEscalate=false");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(c.slot->info.vin, vin_of("default"));
    const auto commands = c.devices.transcripts.back()->commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "0902"), 2);
    EXPECT_EQ(c.devices.transcripts.back()->early_commands(), 0u);

    // A car that never gives its VIN is asked three times, then connects unnamed.
    Connect never("default", {"error-always=0902"});
    auto unnamed = never.run("port=/dev/ttyUSB0&autoEscalate=false");
    // Giving up on the VIN does not fail the attempt. The placeholder below has 17 characters, the
    // length of a real VIN.
    ASSERT_TRUE(unnamed) << unnamed.error();
    EXPECT_EQ(never.slot->info.vin, "UNKNOWNVIN0000000");
    const auto asked = never.devices.transcripts.back()->commands();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "0902"), 3);
}

// Wi-Fi and Bluetooth clones that drop their link on AT Z: the link closing
// is no time-out, the link is opened again and the adapter warm-started, and
// no baud rate is tried on a link that has none.
TEST(Connect, AdapterThatClosesTheLinkOnResetIsWarmStarted) {
    Connect c("default", {"close-on-reset"});
    // Makes open_tcp hand out a simulated ELM327; by default a TCP target is a bridge.
    c.devices.tcp_elm327 = true;
    const MonoTime start = c.clock.now();
    auto answer = c.run("transport=wifi&port=127.0.0.1:35000");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(c.slot->info.vin, vin_of("default"));
    // Far below the budget: had the closed link been treated as silence, the waits would show up
    // here.
    EXPECT_LT(c.clock.since(start), 10s);
    // Each successful open adds one transcript, so two mean the link was opened exactly once more.
    // The simulated devices refuse a name that is still in use, so the second open also proves
    // that the first stream had been dropped.
    ASSERT_EQ(c.devices.transcripts.size(), 2u);
    EXPECT_EQ(c.devices.transcripts[0]->commands(), (Texts{"AT Z"}));
    // The second link must not begin with AT Z, which would make this adapter close it again.
    EXPECT_EQ(c.devices.transcripts[1]->commands().front(), "AT WS");
    EXPECT_EQ(c.devices.transcripts[1]->early_commands(), 0u);
    EXPECT_EQ(c.log.lines_starting("[Velquist][session] adapter closed"),
              (Texts{"[Velquist][session] adapter closed the link on its reset on "
                     "127.0.0.1:35000/auto/38400; opening it again for a warm start"}));
    EXPECT_EQ(build_connect_candidates(profile_for("transport=wifi&port=127.0.0.1:35000",
                                                   c.devices))
                  .bauds,
              (Texts{"38400"}));
}

// An automatic protocol search longer than any one request's time-out is
// waited for, and nothing is typed at the adapter before its prompt.
TEST(Connect, LongProtocolSearchIsWaitedForWithoutTypingAhead) {
    // The simulated search takes six seconds. A connect that gave up sooner would move on to
    // another baud or protocol and open a second link, which the transcript count below rules out.
    Connect c("default", {"search-ms=6000"});
    auto answer = c.run("port=/dev/ttyUSB0");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(c.slot->info.vin, vin_of("default"));
    ASSERT_EQ(c.devices.transcripts.size(), 1u);
    EXPECT_EQ(c.devices.transcripts[0]->early_commands(), 0u);
}

TEST(Connect, RecognisesHowEachCarAnswers) {
    struct Case {
        const char* scenario;
        const char* query;
        const char* label;
        // Tells which kind of request found the VIN: 0902 is Mode 09, 22F802 reads an identifier
        // over UDS. The bridge is sent a whole CAN frame instead: in SEND 7DF 0209020000000000 the
        // first 02 is the length, 09 02 is the same Mode 09 request, and zeros fill the eight
        // bytes.
        const char* vin_request;
    } cases[] = {
        {"can29", "port=/dev/ttyUSB0", "OBD (SAE J1979), 2 ECU(s)", "0902"},
        {"can250", "port=/dev/ttyUSB0&protocol=iso15765-11-250", "OBD (SAE J1979), 1 ECU(s)",
         "0902"},
        {"uds", "port=/dev/ttyUSB0", "OBDonUDS or ZEVonUDS, 2 responder(s)", "22F802"},
        {"uds29", "port=/dev/ttyUSB0", "OBDonUDS or ZEVonUDS, 2 responder(s)", "22F802"},
        {"default", "adapter=pican2&transport=ethernet&port=127.0.0.1:30500",
         "OBD (SAE J1979), 2 ECU(s)", "SEND 7DF 0209020000000000"},
    };
    for (const auto& k : cases) {
        Connect c(k.scenario);
        auto answer = c.run(k.query);
        ASSERT_TRUE(answer) << k.scenario << ": " << answer.error();
        EXPECT_EQ(c.slot->info.protocol, k.label) << k.scenario;
        EXPECT_EQ(c.slot->info.vin, vin_of(k.scenario)) << k.scenario;
        // The last transcript belongs to the link that connected; earlier ones, if there are any,
        // are from attempts that failed.
        const auto commands = c.devices.transcripts.back()->commands();
        EXPECT_NE(std::find(commands.begin(), commands.end(), k.vin_request), commands.end())
            << k.scenario;
    }
}

// Names, calibration IDs and CVNs come from Mode 09 where the ECU lists them
// (on CAN they span several frames); the older buses' cars name none.
TEST(Connect, ReadsEachEcusNameAndCalibrationWhereItHasThem) {
    struct Case {
        const char* scenario;
        const char* query;
        // Without a value, only the count and the display names are checked, as for the 29-bit
        // car. An empty map is a real expectation: no ECU may be listed at all.
        std::optional<EcuIdentities> ecus;
    };
    // The display text ends in the ECU's response ID, which is also its key in the map: 7E8 for
    // the engine, 7E9 for the gearbox.
    const EcuIdentity engine_11{EcuName{"ECM", "EngineControl", "Engine control (7E8)"},
                                {"VX41CAL0007"},
                                {"1A2B3C4D"}};
    const EcuIdentity gearbox_11{EcuName{"TCM", "TransmissionCtl", "Transmission control (7E9)"},
                                 {"VX41TCM0102"},
                                 {"00C0FFEE"}};
    // Takes its argument by value, so clearing the lists leaves engine_11 and gearbox_11 whole for
    // the other expectations.
    const auto name_only = [](EcuIdentity ecu) {
        ecu.calibration_ids.clear();
        ecu.cvns.clear();
        return ecu;
    };
    const EcuIdentities both{{"7E8", engine_11}, {"7E9", gearbox_11}};
    const EcuIdentities both_named{{"7E8", name_only(engine_11)}, {"7E9", name_only(gearbox_11)}};
    const std::vector<Case> cases = {
        {"default", "port=/dev/ttyUSB0", both},
        {"default", "adapter=pican2&transport=ethernet&port=127.0.0.1:30500", both},
        {"can29", "port=/dev/ttyUSB0", std::nullopt},
        {"kline", "port=/dev/ttyUSB0", EcuIdentities{}},
        // OBD on UDS names its ECUs with identifier F80A, and no more.
        {"uds", "port=/dev/ttyUSB0", both_named},
        {"uds", "adapter=pican2&transport=ethernet&port=127.0.0.1:30500", both_named},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.scenario) + " " + k.query);
        Connect c(k.scenario);
        auto answer = c.run(k.query);
        ASSERT_TRUE(answer) << answer.error();
        const EcuIdentities& ecus = c.slot->ecu_identities;
        if (k.ecus) {
            EXPECT_EQ(ecus, *k.ecus);
            continue;
        }
        ASSERT_EQ(ecus.size(), 2u);
        // `name` is optional and is dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(ecus.at("18DAF110").name && ecus.at("18DAF118").name);
        // On 29-bit CAN the whole response ID is the key. In 18DAF110, F1 is the tester the answer
        // is addressed to and 10 is the ECU that sent it.
        EXPECT_EQ(ecus.at("18DAF110").name->display, "Engine control (18DAF110)");
        EXPECT_EQ(ecus.at("18DAF118").name->display, "Transmission control (18DAF118)");
    }
}

TEST(EcuIdentity, NameRecordsInATechniciansWords) {
    using namespace std::string_literals;
    struct Case {
        // A std::string, because the records contain NUL bytes: a plain C string would end after
        // ECM and lose the name behind the padding.
        std::string record;
        const char* acronym;
        const char* name;
        // Known controllers get a plain wording, without the number in EngineControl2. An unknown
        // name is split at its capitals, so FuelPumpCtl becomes "Fuel pump ctl", and a record
        // without a name shows its acronym.
        const char* display;
    } cases[] = {
        {"ECM\0-EngineControl\0\0"s, "ECM", "EngineControl", "Engine control (7E8)"},
        {"ECM2-EngineControl2"s, "ECM2", "EngineControl2", "Engine control (7E8)"},
        {"TCM\0-TransmissionCtl"s, "TCM", "TransmissionCtl", "Transmission control (7E8)"},
        {"FPC\0-FuelPumpCtl\0\0\0\0\0\0"s, "FPC", "FuelPumpCtl", "Fuel pump ctl (7E8)"},
        {"ZZZ"s, "ZZZ", "", "ZZZ (7E8)"},
    };
    for (const auto& k : cases) {
        auto name = parse_ecu_name(k.record, "7E8");
        ASSERT_TRUE(name) << k.display;
        EXPECT_EQ(*name, (EcuName{k.acronym, k.name, k.display}));
    }
    // A record of nothing but padding around the dash (4 + 1 + 15 = 20 bytes) counts as no name,
    // and so does an empty one.
    EXPECT_FALSE(parse_ecu_name(std::string(4, '\0') + "-" + std::string(15, '\0'), "7E8"));
    EXPECT_FALSE(parse_ecu_name("", "7E8"));
}

TEST(EcuIdentity, InfoTypeItemsOfEveryBus) {
    // ELM327, 11-bit CAN: a first frame and two consecutive frames.
    const auto can = frame_response(
        "0904", "7E8 10 13 49 04 01 56 58 34\r7E8 21 31 43 41 4C 30 30 30\r7E8 22 37 00 00 00 00 00 00");
    // The first frame announces 0x13 = 19 bytes: 49 04, the item count 01, and 16 bytes of
    // calibration ID. The frames supply 6, 7 and 7 bytes, so the last byte of the third is filler
    // and must be cut. That leaves eleven characters and five zeros.
    EXPECT_EQ(infotype_data(can, 0x04, ControlBytes::may_lead).at("7E8"),
              (std::vector<std::uint8_t>{'V', 'X', '4', '1', 'C', 'A', 'L', '0', '0', '0', '7', 0,
                                         0, 0, 0, 0}));
    // The CAN supported map has no item count; the other buses' carries a message number.
    const auto map = frame_response("0900", "7E8 06 49 00 54 40 00 00");
    // After the length 06 and the echo 49 00, all four bytes are data. Even though a control byte
    // is allowed to lead, 54 must not be taken for one: dropping it would lose the bits for items
    // 02, 04 and 06, and shift 40, which stands for 0A, out of its place.
    EXPECT_EQ(infotype_data(map, 0x00, ControlBytes::may_lead).at("7E8"),
              (std::vector<std::uint8_t>{0x54, 0x40, 0, 0}));
    const auto kline = frame_response("0904", "48 6B 10 49 04 01 56 58 34 31 24\r48 6B 10 49 04 02 43 41 4C 30 12");
    EXPECT_EQ(infotype_data(kline, 0x04, ControlBytes::may_lead).at("10"),
              (std::vector<std::uint8_t>{'V', 'X', '4', '1', 'C', 'A', 'L', '0'}));
}

TEST(Connect, UdsCarIsNeverAskedTheClassicVinRequest) {
    Connect c("uds");
    // With escalation off, a UDS car has to be recognised under the single protocol auto.
    ASSERT_TRUE(c.run("port=/dev/ttyUSB0&autoEscalate=false"));
    const auto commands = c.devices.transcripts.back()->commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "0902"), 0);
    // The adapter is left addressing the responder found on 11-bit CAN.
    EXPECT_EQ(c.slot->link.header.text(), "7DF");
}

TEST(Connect, SilentCarFailsEveryAttemptWithTheNoResponseText) {
    Connect c("silent");
    auto answer = c.run("port=/dev/ttyUSB0&autoEscalate=false");
    ASSERT_FALSE(answer);
    const Json failure = Json::parse(envelope(answer.error()));
    EXPECT_EQ(failure["error"], "ELM327 connection failed");
    const std::string cause = "No OBD, OBDonUDS, or ZEVonUDS response from vehicle";
    // One port and one protocol with three bauds make three attempts. The list keeps the order in
    // which they ran.
    EXPECT_EQ(failure["diagnostics"]["attempts"],
              (Json{"/dev/ttyUSB0/auto@38400: " + cause, "/dev/ttyUSB0/auto@115200: " + cause,
                    "/dev/ttyUSB0/auto@9600: " + cause}));
    // The slot was empty before the connect, and a failure must not put a half-built session into
    // it.
    EXPECT_FALSE(c.slot);
    EXPECT_EQ(c.devices.closed, 3);  // each attempt's link is dropped before the next
    EXPECT_EQ(c.log.lines_starting("[Velquist][session] failed: "),
              (Texts{"[Velquist][session] failed: " + envelope(answer.error())}));
}

TEST(Connect, FailureShowsFourAttemptsInDetailsAndAllInDiagnostics) {
    log::LogCapture log;
    FakeClock clock;
    FakeDeviceProvider devices;
    // Every serial open now fails with this text, so the attempts end at the open and no adapter
    // is involved.
    devices.serial_failure = "No such file or directory";
    std::optional<VehicleSession> slot;
    auto answer = connect_session(profile_for("port=COM9&protocol=iso15765-11-500", devices), slot,
                                  devices, clock);
    ASSERT_FALSE(answer);
    const Json failure = Json::parse(envelope(answer.error()));
    const std::string cause = "Open COM9 failed: No such file or directory";
    // Baud is the innermost loop: the first protocol uses up its three rates before auto starts
    // with 38400. That entry is the fourth and last one in the details.
    const Texts details{"COM9/iso15765-11-500@38400: " + cause,
                        "COM9/iso15765-11-500@115200: " + cause,
                        "COM9/iso15765-11-500@9600: " + cause, "COM9/auto@38400: " + cause};
    EXPECT_EQ(failure["details"], text::join(details, " | "));
    // The attempts are compared with themselves here, so this checks the remaining fields; the
    // next check counts the attempts.
    EXPECT_EQ(failure["diagnostics"],
              (Json{{"appVersion", "0.1.72"},
                    {"transport", "usb"},
                    {"portCandidates", {"COM9"}},
                    {"protocolCandidates", {"iso15765-11-500", "auto", "iso15765-29-500"}},
                    {"baudCandidates", {"38400", "115200", "9600"}},
                    {"attempts", failure["diagnostics"]["attempts"]}}));
    // One port x three protocols x three bauds.
    EXPECT_EQ(failure["diagnostics"]["attempts"].size(), 9u);
    EXPECT_EQ(log.lines_starting("[Velquist][session] open failed on ").front(),
              "[Velquist][session] open failed on COM9/iso15765-11-500/38400: " + cause);
    // "details" comes before "diagnostics" and "error".
    EXPECT_TRUE(envelope(answer.error()).starts_with(R"({"details":)"));
}

// A loopback port that nothing listens on: bound once, then released.
int closed_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port stays 0, which asks the system to pick a free one at bind; getsockname
    // then tells which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Passed by pointer to getsockname, which reads it as the size of the buffer and writes back
    // the size of the address.
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port is stored in network byte order and has to be converted before it is printed into a
    // target.
    return ntohs(address.sin_port);
}

TEST(Connect, ClosedTcpPortFailsWithTheConnectText) {
    log::LogCapture log;
    FakeClock clock;
    // The real provider, so that the text at the end of the attempt comes from the system's own
    // refusal. Nothing leaves the loopback interface.
    SystemDeviceProvider devices;
    const std::string target = "127.0.0.1:" + std::to_string(closed_loopback_port());
    std::optional<VehicleSession> slot;
    auto answer = connect_session(
        profile_for("transport=ethernet&autoEscalate=false&port=" + target, devices), slot, devices,
        clock);
    ASSERT_FALSE(answer);
    const Json failure = Json::parse(envelope(answer.error()));
    // A TCP link has no baud rate to try another of.
    EXPECT_EQ(failure["diagnostics"]["attempts"].size(), 1u);
    EXPECT_EQ(failure["diagnostics"]["attempts"][0],
              target + "/auto@38400: TCP connect to " + target + " failed: Connection refused");
}

// Every open fails after taking `step` of the (fake) clock.
class SlowFailingDevices final : public DeviceProvider {
public:
    // Keeps a reference to the clock, which has to outlive this object and be the same one the
    // connect measures its budget on.
    SlowFailingDevices(FakeClock& clock, Millis step) : clock_(clock), step_(step) {}
    Result<std::vector<SerialPortInfo>> list_serial_ports() override {
        return fail(FailureKind::device, "none");
    }
    Result<std::unique_ptr<ByteStream>> open_serial(const std::string&, std::uint32_t) override {
        // The time is spent before the failure is returned, so the budget check ahead of the next
        // attempt already sees it.
        clock_.advance(step_);
        return fail(FailureKind::device, "No such device");
    }
    Result<std::unique_ptr<RegistryKey>> open_bluetooth_enumerator() override {
        return fail(FailureKind::device, "none");
    }
    Result<std::unique_ptr<ByteStream>> open_tcp(const std::string&) override {
        return fail(FailureKind::device, "none");
    }

private:
    FakeClock& clock_;
    Millis step_;
};

TEST(Connect, BudgetIsCheckedBeforeEachAttemptAndEndsTheSearch) {
    struct Case {
        Millis step;
        // An attempt that has started runs to the end of its open, as this provider knows no
        // deadline: with steps of 8.725 s the fifth starts at 34.9 s and ends at 43.625 s, and the
        // sixth check stops the search.
        std::size_t attempts_made;  // before the budget line
    } cases[] = {
        {Millis{8725}, 5},   // checks at 0, 8.7, 17.5, 26.2 and 34.9 s start attempts
        {Millis{35000}, 1},  // at exactly 35.000 s no time is left for an attempt
        {Millis{11667}, 3},  // the fourth check, at 35.001 s, is over the budget
    };
    for (const auto& c : cases) {
        log::LogCapture log;
        FakeClock clock;
        SlowFailingDevices devices(clock, c.step);
        std::optional<VehicleSession> slot;
        // The profile is built with a separate provider, as the slow one can list no ports. The
        // connect itself then opens COM4 through the slow one.
        FakeDeviceProvider profile_devices;
        auto answer =
            connect_session(profile_for("port=COM4", profile_devices), slot, devices, clock);
        ASSERT_FALSE(answer);
        const Json failure = Json::parse(envelope(answer.error()));
        EXPECT_EQ(failure["error"], "ELM327 connection timeout");
        EXPECT_EQ(failure["details"], "Connection attempts exceeded 35 seconds.");
        const Json& attempts = failure["diagnostics"]["attempts"];
        // The extra entry is the budget line, which follows the real attempts in the list. ASSERT,
        // because back() below needs a list that is not empty.
        ASSERT_EQ(attempts.size(), c.attempts_made + 1) << c.step.count();
        EXPECT_EQ(attempts.back(), "Global handshake timeout exceeded (35s).");
        // Running out of budget is not logged under the `failed:` prefix that a list tried to its
        // end gets.
        EXPECT_TRUE(log.lines_starting("[Velquist][session] failed: ").empty());
    }
}

TEST(Connect, AConnectThatCannotSucceedEndsByItsDeadline) {
    // Behind a slow link the silent car costs every ELM327 attempt over five
    // seconds (a protocol search, the UDS probes), so the nine attempts of an
    // escalating connect overrun the budget; the one running at 35 s is cut
    // short instead of running on.
    Connect c("silent", {"latency-ms=100"});
    const MonoTime start = c.clock.now();
    auto answer = c.run("port=/dev/ttyUSB0");
    ASSERT_FALSE(answer);
    const Json failure = Json::parse(envelope(answer.error()));
    EXPECT_EQ(failure["error"], "ELM327 connection timeout");
    EXPECT_EQ(failure["details"], "Connection attempts exceeded 35 seconds.");
    EXPECT_EQ(failure["diagnostics"]["attempts"].back(),
              "Global handshake timeout exceeded (35s).");
    // The lower bound shows that the search went on until the budget was used up. The upper one
    // allows a single read time-out more, for a read already under way when the deadline passes.
    EXPECT_GE(c.clock.since(start), 35s);
    EXPECT_LE(c.clock.since(start), 35s + LINK_READ_TIMEOUT);
    EXPECT_FALSE(c.slot);
}

TEST(Connect, TheBridgeReachesA29BitOrA250KbitCarWithinTheBudget) {
    // The bridge tries its protocols in a fixed order, so the first car answers on the second
    // entry and the other on the third. One or two silent set-ups therefore come before each
    // success.
    struct Case {
        const char* scenario;
        const char* protocol;
    } cases[] = {{"can29", "iso15765-29-500"}, {"can250", "iso15765-11-250"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.scenario);
        Connect c(k.scenario);
        const MonoTime start = c.clock.now();
        auto answer = c.run("adapter=pican2&transport=ethernet&port=127.0.0.1:30500");
        ASSERT_TRUE(answer) << answer.error();
        // Names the combination that connected, not the one requested: the query asks for no
        // protocol.
        EXPECT_EQ(answer->protocol.id, k.protocol);
        EXPECT_EQ(c.slot->info.vin, vin_of(k.scenario));
        // Every silent set-up before costs three short waits per probe, not
        // three probe time-outs.
        EXPECT_LT(c.clock.since(start), 15s);
        // The budget was the connect's: the session's requests have none.
        EXPECT_FALSE(c.slot->link.deadline);
        EXPECT_EQ(c.slot->transport, "Ethernet TCP");
        // The bridge never starts out as `untried`, the state an ELM327 session is left in.
        EXPECT_EQ(c.slot->link.response_count_hints, ResponseCountHints::off);
    }
}

TEST(Connect, ResponseCountHintsCanBeSwitchedOffFromTheEnvironment) {
    ::setenv("VELQUIST_RESPONSE_COUNT_HINTS", "off", 1);
    Connect c("default");
    auto answer = c.run("port=/dev/ttyUSB0&autoEscalate=false");
    ::unsetenv("VELQUIST_RESPONSE_COUNT_HINTS");
    // The variable is removed before this line because a failing ASSERT returns at once and would
    // leave the hints switched off for later tests in the same process.
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(c.slot->link.response_count_hints, ResponseCountHints::off);
    EXPECT_EQ(
        c.log.lines_starting("[Velquist][session] response-count"),
        Texts{"[Velquist][session] response-count hints off (VELQUIST_RESPONSE_COUNT_HINTS)"});
}

TEST(Connect, BridgeByItsBluetoothNameInDemoMode) {
    log::LogCapture log;
    FakeClock clock;
    FakeDeviceProvider machine;  // a machine without Bluetooth or serial ports
    // With the machine's own Bluetooth failing, the bridge that is found can only come from the
    // demo provider.
    machine.bluetooth = fail(FailureKind::device, "No such file or directory");
    sim::DemoDeviceProvider devices(machine, clock);
    std::optional<VehicleSession> slot;
    auto answer = connect_session(profile_for("adapter=pican2", devices), slot, devices, clock);
    ASSERT_TRUE(answer) << answer.error();
    // The query gives no port; the one reported is the name under which the bridge was found. Its
    // baud is the profile's single 500000, since serial fallback rates do not apply to it.
    EXPECT_EQ(answer->port, "Velquist");
    EXPECT_EQ(answer->baud, "500000");
    EXPECT_EQ(answer->protocol.id, "iso15765-11-500");
    EXPECT_EQ(slot->info.vin, vin_of("default"));
    EXPECT_EQ(slot->link.adapter, AdapterKind::pican2);
}

TEST(Connect, ABusyPortFailsTheReconnectAndLeavesTheOldSessionUsable) {
    Connect c("default");
    ASSERT_TRUE(c.run("port=/dev/ttyUSB0&autoEscalate=false"));
    // Kept only to compare addresses. While the slot still holds this stream, no other object can
    // have the same address, so equality below means the same link.
    const ByteStream* first = c.slot->link.stream.get();

    // The old session is still holding the port while the new connect runs, so the simulated
    // devices refuse to open it a second time.
    auto again = c.run("port=/dev/ttyUSB0&autoEscalate=false");
    ASSERT_FALSE(again);
    EXPECT_EQ(Json::parse(envelope(again.error()))["diagnostics"]["attempts"][0],
              "/dev/ttyUSB0/auto@38400: Open /dev/ttyUSB0 failed: Device or resource busy");
    ASSERT_TRUE(c.slot);
    EXPECT_EQ(c.slot->link.stream.get(), first);
    // Holding the same stream is not enough: a real request has to be answered, which shows that
    // the failed connect left the old link working.
    auto still = exchange(c.slot->link, "010D", Millis{2200});
    ASSERT_TRUE(still) << still.error();
    EXPECT_FALSE(still->frames.empty());
}

TEST(Connect, ASuccessfulConnectReplacesTheOldSessionAndClosesItsLink) {
    Connect c("default");
    ASSERT_TRUE(c.run("port=/dev/ttyUSB0&autoEscalate=false"));
    EXPECT_EQ(c.devices.closed, 0);
    // Needs another port, because the first is held until the new session takes the slot.
    auto second = c.run("port=/dev/ttyUSB1&autoEscalate=false");
    ASSERT_TRUE(second) << second.error();
    // Exactly one link was dropped, the old session's; the new one is still open.
    EXPECT_EQ(c.devices.closed, 1);
    EXPECT_EQ(c.slot->info.vin, vin_of("default"));
    EXPECT_EQ(second->port, "/dev/ttyUSB1");
    // The first port is free again.
    EXPECT_TRUE(c.run("port=/dev/ttyUSB0&autoEscalate=false"));
}

}  // namespace
}  // namespace vq
