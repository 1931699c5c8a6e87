/*
 * Builds the cars that can be simulated, each as a ScenarioDefinition with bus, VIN and ECUs.
 * Helpers make a typical engine or gearbox ECU, and the car functions then override what differs;
 * several of them start from default_car or uds_car and so inherit changes made there. table pairs
 * each name with its function, and find_scenario calls that function on every lookup, so each
 * caller gets a definition of its own to alter or move from.
 */
#include "sim/scenarios.h"

#include <functional>
#include <utility>

namespace vq::sim {

namespace {

using namespace std::chrono_literals;

// What an engine controller of the last decade reports: 21 live values over
// three ranges, so the 0100 -> 0120 -> 0140 chain is walked.
const std::vector<std::uint8_t> SPARK_ECM_PIDS{
    0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x13, 0x14, 0x1C,
    0x1F, 0x21, 0x2F, 0x30, 0x31, 0x33, 0x42, 0x45, 0x46, 0x49, 0x4D, 0x4E, 0x51, 0x5C, 0x5E};
// Unlike the spark list, this one leaves out 03, 06, 07, 0E, 13, 14 and 45, among them fuel trims
// and spark timing, and adds 23.
const std::vector<std::uint8_t> DIESEL_ECM_PIDS{
    0x01, 0x04, 0x05, 0x0B, 0x0C, 0x0D, 0x0F, 0x10, 0x11, 0x1C, 0x1F, 0x21, 0x23,
    0x2F, 0x30, 0x31, 0x33, 0x42, 0x46, 0x49, 0x4D, 0x4E, 0x51, 0x5C, 0x5E};
// A gearbox controller reports little, and 0142 sits two ranges up.
const std::vector<std::uint8_t> TCM_PIDS{0x01, 0x05, 0x0D, 0x1C, 0x42};

// The base of every engine ECU in these scenarios, so a new value here reaches all cars that do
// not override it. Mind the argument order: the response id comes first, as in 7E8, 7E0.
EcuDefinition engine_ecu(std::uint32_t response_id, std::uint32_t request_id) {
    EcuDefinition ecu;
    ecu.name = "ECM";
    ecu.long_name = "EngineControl";
    ecu.response_id = response_id;
    ecu.request_id = request_id;
    ecu.pids = SPARK_ECM_PIDS;
    ecu.answers_vin = true;
    ecu.calibration_id = "VX41CAL0007";
    ecu.cvn = 0x1A2B3C4D;
    // Catalyst, evaporative system, O2 sensor and heater supported; evap not yet complete.
    ecu.monitor_b = 0x07;
    ecu.monitor_c = 0x65;
    // Bits here mark monitors that are not complete and use the same positions as monitor_c: 04 is
    // the evaporative system, which 65 lists as supported. Keep them a subset of monitor_c.
    ecu.monitor_d = 0x04;
    ecu.response_delay = 8ms;
    return ecu;
}

EcuDefinition gearbox_ecu(std::uint32_t response_id, std::uint32_t request_id) {
    EcuDefinition ecu;
    ecu.name = "TCM";
    ecu.long_name = "TransmissionCtl";
    ecu.response_id = response_id;
    ecu.request_id = request_id;
    ecu.pids = TCM_PIDS;
    ecu.calibration_id = "VX41TCM0102";
    ecu.cvn = 0x00C0FFEE;
    ecu.monitor_b = 0x04;  // comprehensive components only
    // Later than the engine's 8 ms, so the two ECUs of a car do not answer at the same moment.
    ecu.response_delay = 14ms;
    return ecu;
}

// Also the starting point of the uds, uds-both, silent, many-dtcs and single-pid cars. uds_ecus
// relies on the engine being first, the gearbox second, and on the codes P0133 and P0715, so
// change those together.
ScenarioDefinition default_car() {
    ScenarioDefinition s;
    s.name = "default";
    s.summary = "11-bit CAN 500 kbit/s, engine 7E8 and gearbox 7E9, codes in every list, MIL on";
    s.vin = "1VXSD41A5R0100001";
    EcuDefinition ecm = engine_ecu(0x7E8, 0x7E0);
    // The odometer sits four ranges up, so the scan walks to 01A0.
    ecm.pids.push_back(0xA6);
    ecm.confirmed = {"P0133", "P0420"};
    ecm.pending = {"P0171"};
    ecm.permanent = {"P0420"};
    ecm.mil = true;
    EcuDefinition tcm = gearbox_ecu(0x7E9, 0x7E1);
    tcm.confirmed = {"P0715"};
    tcm.mil = true;
    s.ecus = {ecm, tcm};
    return s;
}

ScenarioDefinition can29_car() {
    ScenarioDefinition s;
    s.name = "can29";
    s.summary = "29-bit CAN 500 kbit/s, engine 18DAF110 and gearbox 18DAF118";
    // Goes together with the 29-bit ids below. In these the last two bytes are target and source,
    // so request 18DA10F1 is answered by 18DAF110.
    s.bus.extended_ids = true;
    s.vin = "WVXZZZ3C6P0290029";
    s.obd_standard = 0x06;  // EOBD
    EcuDefinition ecm = engine_ecu(0x18DAF110, 0x18DA10F1);
    ecm.confirmed = {"P0128"};
    ecm.mil = true;
    // Catalyst, evap, O2 sensor, heater, EGR/VVT; O2 sensor and EGR incomplete.
    ecm.monitor_c = 0xE5;
    ecm.monitor_d = 0xA0;
    ecm.response_delay = 9ms;
    EcuDefinition tcm = gearbox_ecu(0x18DAF118, 0x18DA18F1);
    tcm.pending = {"P0700"};
    tcm.response_delay = 16ms;
    s.ecus = {ecm, tcm};
    return s;
}

ScenarioDefinition can250_car() {
    ScenarioDefinition s;
    s.name = "can250";
    s.summary = "11-bit CAN 250 kbit/s, one engine ECU 7E8, no stored codes";
    s.bus.bitrate = 250000;
    s.vin = "2VXMD77E2S0250250";
    EcuDefinition ecm = engine_ecu(0x7E8, 0x7E0);
    // Replaces the engine's whole PID list. 2F and 42 keep the second and third range in use.
    ecm.pids = {0x01, 0x04, 0x05, 0x0C, 0x0D, 0x0F, 0x10, 0x11, 0x1C, 0x1F, 0x2F, 0x42, 0x46};
    ecm.pending = {"P0442"};
    // No monitor is left incomplete, unlike in the engine_ecu default.
    ecm.monitor_d = 0x00;
    ecm.response_delay = 12ms;
    s.ecus = {ecm};
    return s;
}

// The default car's ECUs speaking OBD on UDS (SAE J1979-2) only: same
// values, same codes, each code with its failure-type byte; the engine takes
// its time over the code memory.
std::vector<EcuDefinition> uds_ecus(std::vector<EcuDefinition> ecus) {
    // The list was taken by value, so the caller's ECUs keep their classic services; uds_both_car
    // depends on that.
    for (EcuDefinition& ecu : ecus) {
        ecu.classic_obd = false;
        ecu.uds = true;
    }
    // Needs at least two ECUs, engine first, since both are reached by index.
    EcuDefinition& ecm = ecus[0];
    ecm.failure_types = {{"P0133", 0x26}};  // signal rate of change below threshold
    ecm.dtc_report_delay = 450ms;
    ecus[1].failure_types = {{"P0715", 0x29}};  // signal invalid
    return ecus;
}

ScenarioDefinition uds_car() {
    ScenarioDefinition s;
    s.name = "uds";
    s.summary =
        "OBD on UDS only, engine 7E8 and gearbox 7E9 with the default car's values and codes";
    s.vin = "5VXUD82E6T0300001";
    // Only the ECUs are taken from the default car; name, summary and VIN are set here.
    s.ecus = uds_ecus(default_car().ecus);
    return s;
}

ScenarioDefinition uds29_car() {
    ScenarioDefinition s = uds_car();
    s.name = "uds29";
    s.summary = "OBD on UDS only on 29-bit CAN, engine 18DAF110 and gearbox 18DAF118";
    s.bus.extended_ids = true;
    s.vin = "5VXUD82E6T0290029";
    // uds_car has filled in 11-bit ids, so both ids of each ECU have to be replaced to match
    // extended_ids.
    s.ecus[0].response_id = 0x18DAF110;
    s.ecus[0].request_id = 0x18DA10F1;
    s.ecus[1].response_id = 0x18DAF118;
    s.ecus[1].request_id = 0x18DA18F1;
    return s;
}

ScenarioDefinition uds_both_car() {
    ScenarioDefinition s = default_car();
    s.name = "uds-both";
    s.summary = "the default car answering both the classic services and OBD on UDS";
    s.vin = "5VXUD82E6T0310031";
    // Serves only as a source for the failure types and the report delay. Copying whole ECUs from
    // it would bring classic_obd = false along and switch off the classic services.
    const auto uds = uds_ecus(s.ecus);
    for (std::size_t i = 0; i < s.ecus.size(); ++i) {
        s.ecus[i].uds = true;
        s.ecus[i].failure_types = uds[i].failure_types;
        s.ecus[i].dtc_report_delay = uds[i].dtc_report_delay;
    }
    return s;
}

// What an engine controller on the older buses reports: one range and a bit.
const std::vector<std::uint8_t> LEGACY_ECM_PIDS{0x01, 0x03, 0x04, 0x05, 0x06, 0x07,
                                                0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11,
                                                0x13, 0x14, 0x1C, 0x1F, 0x21};

// An engine ECU of the K-line or J1850 era: answers by its source address,
// no calibration data in Mode 09.
EcuDefinition legacy_engine_ecu(std::uint32_t address, Micros delay) {
    // Request and response id are both the source address. It has to fit in one byte, because
    // non_can_exchange puts the response id into the third header byte.
    EcuDefinition ecm = engine_ecu(address, address);
    ecm.pids = LEGACY_ECM_PIDS;
    ecm.calibration_id.clear();
    ecm.response_delay = delay;
    return ecm;
}

ScenarioDefinition kline_car() {
    ScenarioDefinition s;
    s.name = "kline";
    s.summary = "ISO 9141-2 (K-line), one ECU at address 10, four stored codes, no Mode 0A";
    // The fields are bus kind, extended ids and bit rate. The ECU's delay of 35 ms follows from 25
    // ms of gap and ten bytes of 0.96 ms, 34.6 ms in all.
    s.bus = {BusKind::iso9141, false, 10400};
    s.vin = "JVXKL11A64A040041";
    // K-line: P2 gap plus about ten bytes at 10.4 kbaud.
    EcuDefinition ecm = legacy_engine_ecu(0x10, 35ms);
    ecm.supports_permanent = false;
    // Outside CAN a Mode 03 message has room for three codes, so four codes call for a second
    // message.
    ecm.confirmed = {"P0171", "P0300", "P0133", "P0420"};
    ecm.mil = true;
    // Catalyst, evap, secondary air, O2 sensor and heater; all complete.
    ecm.monitor_c = 0x6D;
    ecm.monitor_d = 0x00;
    s.ecus = {ecm};
    return s;
}

// Of the cars on the older buses, this is the one that keeps permanent codes. It wakes only on
// KlineInit::fast_kwp.
ScenarioDefinition kwp_car() {
    ScenarioDefinition s;
    s.name = "kwp";
    s.summary = "ISO 14230-4 KWP with fast initialisation, one ECU at address 11";
    s.bus = {BusKind::kwp_fast, false, 10400};
    s.vin = "KVXKF23B9A5230523";
    EcuDefinition ecm = legacy_engine_ecu(0x11, 30ms);
    ecm.confirmed = {"P0171"};
    ecm.pending = {"P0442"};
    ecm.permanent = {"P0171"};
    ecm.mil = true;
    s.ecus = {ecm};
    return s;
}

// Differs from kwp in how it is woken: kline_init_succeeds accepts only slow_kwp here. With no
// codes and no incomplete monitor it stands for a car without findings.
ScenarioDefinition kwp_5baud_car() {
    ScenarioDefinition s;
    s.name = "kwp-5baud";
    s.summary = "ISO 14230-4 KWP with 5-baud initialisation, one ECU at address 10, no codes";
    s.bus = {BusKind::kwp_5baud, false, 10400};
    s.vin = "VVXKW14F0B5140014";
    EcuDefinition ecm = legacy_engine_ecu(0x10, 35ms);
    ecm.supports_permanent = false;
    ecm.monitor_d = 0x00;
    s.ecus = {ecm};
    return s;
}

// The one older-bus car with two ECUs, so an exchange brings answers from two source addresses,
// after 12 ms and 18 ms at the earliest.
ScenarioDefinition j1850_pwm_car() {
    ScenarioDefinition s;
    s.name = "j1850-pwm";
    s.summary = "SAE J1850 PWM, engine at address 10 and gearbox at 18, no Mode 0A";
    s.bus = {BusKind::j1850_pwm, false, 41600};
    s.vin = "1VXPW12U7X5150001";
    EcuDefinition ecm = legacy_engine_ecu(0x10, 12ms);
    ecm.supports_permanent = false;
    ecm.confirmed = {"P0301", "P0302", "P0420", "P0430"};
    ecm.pending = {"P0455"};
    ecm.mil = true;
    EcuDefinition tcm = gearbox_ecu(0x18, 0x18);
    tcm.calibration_id.clear();
    // Set for each ECU separately; the engine's setting does not carry over to the gearbox.
    tcm.supports_permanent = false;
    tcm.confirmed = {"P0740"};
    tcm.response_delay = 18ms;
    s.ecus = {ecm, tcm};
    return s;
}

// Shares the 48 6B answer header with ISO 9141-2 but ends its messages with the CRC, not the sum.
ScenarioDefinition j1850_vpw_car() {
    ScenarioDefinition s;
    s.name = "j1850-vpw";
    s.summary = "SAE J1850 VPW, one ECU at address 10, no Mode 0A";
    s.bus = {BusKind::j1850_vpw, false, 10400};
    s.vin = "1VXVP58K2Y5020002";
    EcuDefinition ecm = legacy_engine_ecu(0x10, 15ms);
    ecm.supports_permanent = false;
    ecm.confirmed = {"P0128"};
    ecm.mil = true;
    s.ecus = {ecm};
    return s;
}

ScenarioDefinition silent_car() {
    ScenarioDefinition s = default_car();
    s.name = "silent";
    s.summary = "ECUs on the bus acknowledge frames but never answer (ignition on, engine off)";
    s.vin = "1VXSL00A0R0000000";
    // The ECUs and their codes stay defined as in the default car; only this flag sets the two
    // apart in behaviour.
    s.silent = true;
    return s;
}

// On CAN an answer holds a service byte, a count and two bytes per code. Two codes make 6 bytes
// and fit a single frame of 7; three make 8 and need a first and a consecutive frame.
ScenarioDefinition many_dtcs_car() {
    ScenarioDefinition s = default_car();
    s.name = "many-dtcs";
    s.summary = "like default, with more than two codes per list so Mode 03/07/0A span frames";
    s.vin = "3VXMD44C4R0500044";
    EcuDefinition& ecm = s.ecus[0];
    ecm.confirmed = {"P0101", "P0133", "P0300", "P0301", "P0420"};
    ecm.pending = {"P0171", "P0174", "P0456"};
    ecm.permanent = {"P0300", "P0420", "P0101"};
    EcuDefinition& tcm = s.ecus[1];
    tcm.confirmed = {"P0715", "P0730", "U0100"};
    // Together with U0100 above, the list covers all four code letters, and B1A0B has hexadecimal
    // digits, so a decoder that expects decimal digits shows up.
    tcm.pending = {"C0035", "B1A0B", "P0841"};
    tcm.permanent = {"P0715"};
    return s;
}

// Keeps the default car's VIN, so the two cannot be told apart by it.
ScenarioDefinition single_pid_car() {
    ScenarioDefinition s = default_car();
    s.name = "single-pid";
    s.summary =
        "like default, but the engine ECU answers only the first PID of a request for several";
    s.ecus[0].answers_first_pid_only = true;
    return s;
}

ScenarioDefinition diesel_car() {
    ScenarioDefinition s;
    s.name = "diesel";
    s.summary = "compression ignition on 11-bit CAN 500 kbit/s, one ECU 7E8, DPF code";
    s.vin = "WVXDS20T1N0200020";
    // Has to agree with monitor_b below, where bit 3 (08) of 0F marks compression ignition and
    // changes the meaning of the monitor_c and monitor_d bits.
    s.ignition = Ignition::compression;
    s.obd_standard = 0x06;  // EOBD
    s.fuel_type = 0x04;     // diesel
    EcuDefinition ecm = engine_ecu(0x7E8, 0x7E0);
    ecm.pids = DIESEL_ECM_PIDS;
    ecm.confirmed = {"P2002"};
    ecm.pending = {"P0401"};
    ecm.permanent = {"P2002"};
    ecm.mil = true;
    // Compression flag with all continuous monitors; NMHC, NOx, boost, exhaust
    // gas sensor, PM filter and EGR; NOx and PM filter incomplete.
    ecm.monitor_b = 0x0F;
    ecm.monitor_c = 0xEB;
    ecm.monitor_d = 0x42;
    s.ecus = {ecm};
    return s;
}

// Stores functions, not finished cars, so a definition is built only when asked for. A new car
// needs an entry here, with the same name as in its definition, since lookups compare this key
// alone.
const std::vector<std::pair<std::string, std::function<ScenarioDefinition()>>>& table() {
    static const std::vector<std::pair<std::string, std::function<ScenarioDefinition()>>> scenarios{
        {"default", default_car},     {"can29", can29_car},
        {"can250", can250_car},       {"uds", uds_car},
        {"uds29", uds29_car},         {"uds-both", uds_both_car},
        {"kline", kline_car},         {"silent", silent_car},
        {"many-dtcs", many_dtcs_car}, {"single-pid", single_pid_car},
        {"diesel", diesel_car},       {"kwp", kwp_car},
        {"kwp-5baud", kwp_5baud_car}, {"j1850-pwm", j1850_pwm_car},
        {"j1850-vpw", j1850_vpw_car},
    };
    return scenarios;
}

}  // namespace

// Names come in table order, with default first.
std::vector<std::string> scenario_names() {
    std::vector<std::string> names;
    for (const auto& [name, make] : table()) names.push_back(name);
    return names;
}

// The name must match exactly, including letter case; an unknown one gives nothing.
std::optional<ScenarioDefinition> find_scenario(std::string_view name) {
    for (const auto& [scenario, make] : table())
        if (scenario == name) return make();
    return std::nullopt;
}

}  // namespace vq::sim
