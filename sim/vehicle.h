#pragma once
// The simulated car: its emission-related ECUs with their addresses, supported
// PIDs, trouble codes and monitors, answering J1979 (and, on OBD-on-UDS cars,
// ISO 14229 ReadDataByIdentifier) requests as application messages. Transport
// framing (ISO-TP on CAN, K-line messages) belongs to the bus models.
//
// Shared by the adapter emulators and the tests: every member locks, so a test
// may change codes or silence the car while a TCP client talks to it.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"
#include "sim/engine_model.h"
#include "sim/freeze_frame.h"

namespace vq::sim {

using Micros = std::chrono::microseconds;

enum class BusKind {
    can,        // ISO 15765-4
    iso9141,    // ISO 9141-2 K-line, 5-baud initialisation
    kwp_5baud,  // ISO 14230-4 K-line, 5-baud initialisation
    kwp_fast,   // ISO 14230-4 K-line, fast initialisation
    j1850_pwm,  // SAE J1850 PWM, 41.6 kbit/s
    j1850_vpw,  // SAE J1850 VPW, 10.4 kbit/s
};

struct BusSpec {
    BusKind kind = BusKind::can;
    bool extended_ids = false;  // 29-bit CAN identifiers
    std::uint32_t bitrate = 500000;
};

// The K-line and J1850 buses carry one J1979 message per line of header,
// data and check byte, and answer Mode 01 one PID at a time.
inline bool is_can(const BusSpec& bus) {
    return bus.kind == BusKind::can;
}

enum class DtcList { confirmed, pending, permanent };

struct EcuDefinition {
    std::string name;                // J1979 ECU name abbreviation ("ECM")
    std::string long_name;           // the rest of the ECU name ("EngineControl")
    std::uint32_t response_id = 0;   // 0x7E8, 0x18DAF110; K-line, J1850: source address 0x10
    std::uint32_t request_id = 0;    // physical request identifier, 0x7E0, 0x18DA10F1
    bool classic_obd = true;         // answers the J1979 services 01 to 0A
    bool uds = false;                // answers OBD on UDS: services 22, 19 and 14
    std::vector<std::uint8_t> pids;  // Mode 01, without the range PIDs 00, 20, 40...
    bool answers_vin = false;
    std::string calibration_id;  // empty: no Mode 09 CALID / CVN
    std::uint32_t cvn = 0;
    bool supports_permanent = true;  // Mode 0A (older cars answer nothing)
    std::vector<std::string> confirmed, pending, permanent;
    // The failure-type byte OBD on UDS sends after a code ("P0133" -> 0x26);
    // 00 (no sub-type information) for codes not listed.
    std::map<std::string, std::uint8_t> failure_types;
    // Service 19 answers come this long after a "response pending" (7F 19 78).
    std::optional<Micros> dtc_report_delay;
    bool mil = false;
    // PID 01 bytes B, C, D; byte A follows from the MIL and the confirmed codes.
    std::uint8_t monitor_b = 0, monitor_c = 0, monitor_d = 0;
    std::uint8_t padding = 0x00;   // fill byte of short CAN frames
    Micros response_delay{10000};  // request to first answer frame
    // A Mode 01 request for several PIDs is answered for its first PID alone,
    // as some ECUs do.
    bool answers_first_pid_only = false;
};

struct ScenarioDefinition {
    std::string name;
    std::string summary;
    BusSpec bus;
    std::string vin;
    Ignition ignition = Ignition::spark;
    std::uint8_t obd_standard = 0x01;  // PID 1C
    std::uint8_t fuel_type = 0x01;     // PID 51
    std::vector<EcuDefinition> ecus;
    bool silent = false;  // ECUs present on the bus but never answering
};

// Knobs that change how the car behaves, from the run's options.
struct CarBehaviour {
    std::optional<Millis> silent_after;   // after the first OBD request
    bool refuse_clear = false;            // Mode 04 -> 7F 04 22 (engine running)
    std::optional<std::uint8_t> padding;  // overrides every ECU's fill byte
    // Every value is the one of this moment after the engine start, whatever
    // the clock says, so that recorded answers can be compared byte for byte.
    std::optional<Millis> car_time;
};

enum class Addressing { functional, physical };

// One ECU's answer to one request: the application messages in send order
// (K-line answers may need several; CAN answers are one message, or a
// "response pending" and the late answer).
struct EcuAnswer {
    std::size_t ecu = 0;
    std::vector<std::vector<std::uint8_t>> messages;
    // The last message follows this long after the first one began.
    std::optional<Micros> last_after;
};

class SimulatedCar {
public:
    SimulatedCar(ScenarioDefinition definition, MonoTime engine_start, CarBehaviour behaviour = {});

    const BusSpec& bus() const { return bus_; }
    const std::string& scenario_name() const { return name_; }
    std::size_t ecu_count() const;
    std::uint32_t response_id(std::size_t ecu) const;
    std::uint32_t request_id(std::size_t ecu) const;
    std::uint8_t padding(std::size_t ecu) const;
    Micros response_delay(std::size_t ecu) const;

    // A request reaches the car's bus at `now`: the answers of every ECU in
    // `ecus` (already picked by the bus model from the request's address).
    // Silent ECUs are left out; the first call starts the silent-after clock.
    std::vector<EcuAnswer> request(MonoTime now, std::span<const std::size_t> ecus,
                                   Addressing addressing, std::span<const std::uint8_t> message);

    // Battery voltage on pin 16 as the adapter measures it.
    double supply_volts(MonoTime now) const;

    // --- for tests and the describe output ---
    // ECU address as answer headers print it: "7E8", "18DAF110", "10".
    std::vector<std::string> addresses() const;
    [[nodiscard]] Result<std::vector<std::string>> codes(std::string_view address,
                                                         DtcList list) const;
    // A confirmed code that sets on an ECU without a freeze frame stores one
    // with the values of `now` (when not given, of a moment of an earlier
    // drive); an empty confirmed list erases the frame, as a repair would.
    [[nodiscard]] Status set_codes(std::string_view address, DtcList list,
                                   const std::vector<std::string>& codes,
                                   std::optional<MonoTime> now = std::nullopt);
    [[nodiscard]] Result<bool> mil(std::string_view address) const;
    [[nodiscard]] Status set_mil(std::string_view address, bool on);
    void set_silent(bool silent);
    bool silent(MonoTime now) const;
    std::string vin() const;
    // How many ECUs obeyed a Mode 04 clear so far.
    std::size_t clears() const;
    // The car's facts now (codes after clears, MIL, monitors).
    Json describe() const;

private:
    struct Ecu {
        EcuDefinition definition;
        std::vector<std::uint16_t> confirmed, pending, permanent;
        std::map<std::uint16_t, std::uint8_t> failure_types;
        std::optional<MonoTime> cleared_at;
        std::optional<FreezeFrame> freeze_frame;
    };

    std::optional<EcuAnswer> answer(MonoTime now, Ecu& ecu, Addressing addressing,
                                    std::span<const std::uint8_t> message);
    std::optional<std::vector<std::vector<std::uint8_t>>> classic_answer(
        MonoTime now, Ecu& ecu, Addressing addressing, std::span<const std::uint8_t> message);
    // Mode 04 and service 14: codes, freeze frame and MIL go, monitors restart.
    void clear_codes(MonoTime now, Ecu& ecu);
    std::optional<std::vector<std::uint8_t>> mode01(MonoTime now, const Ecu& ecu,
                                                    std::span<const std::uint8_t> pids) const;
    std::optional<std::vector<std::uint8_t>> pid_value(MonoTime now, const Ecu& ecu,
                                                       std::uint8_t pid) const;
    std::optional<std::vector<std::vector<std::uint8_t>>> mode09(const Ecu& ecu,
                                                                 std::uint8_t infotype) const;
    std::vector<std::vector<std::uint8_t>> dtc_messages(
        std::uint8_t service, const std::vector<std::uint16_t>& codes) const;
    // --- OBD on UDS (vehicle_uds.cpp) ---
    std::optional<EcuAnswer> uds_answer(MonoTime now, Ecu& ecu, Addressing addressing,
                                        std::span<const std::uint8_t> message);
    std::vector<std::uint8_t> read_data(MonoTime now, const Ecu& ecu,
                                        std::span<const std::uint8_t> request) const;
    std::optional<std::vector<std::uint8_t>> did_value(MonoTime now, const Ecu& ecu,
                                                       std::uint16_t did) const;
    std::vector<std::uint8_t> read_dtc_information(const Ecu& ecu,
                                                   std::span<const std::uint8_t> request) const;
    // 19 03 and 19 04: the freeze frame as DTC snapshot record 00.
    std::vector<std::uint8_t> read_dtc_snapshot(const Ecu& ecu,
                                                std::span<const std::uint8_t> request) const;
    std::vector<std::uint8_t> clear_diagnostic_information(MonoTime now, Ecu& ecu,
                                                           std::span<const std::uint8_t> request);
    std::uint8_t dtc_status(const Ecu& ecu, std::uint16_t code) const;
    std::vector<std::uint16_t> reported_dids(const Ecu& ecu) const;
    std::vector<std::uint8_t> ecu_name_bytes(const Ecu& ecu) const;
    std::vector<std::uint8_t> monitor_bytes(const Ecu& ecu) const;
    // Keeps the values of `at` for the ECU's first confirmed code, unless a
    // frame is stored already (the first code's frame stays).
    void store_freeze_frame(MonoTime at, Ecu& ecu) const;
    bool silent_locked(MonoTime now) const;
    // `now` as the car's values see it (see CarBehaviour::car_time).
    MonoTime car_now(MonoTime now) const;
    const Ecu* find(std::string_view address) const;
    Ecu* find(std::string_view address);
    std::string address_of(const Ecu& ecu) const;
    Json describe_ecu(const Ecu& ecu) const;

    mutable std::mutex mutex_;
    std::string name_;
    BusSpec bus_;
    std::string vin_;
    Ignition ignition_;
    std::uint8_t obd_standard_;
    std::uint8_t fuel_type_;
    bool silent_;
    bool engine_running_;
    CarBehaviour behaviour_;
    MonoTime engine_start_;
    std::optional<MonoTime> first_request_;
    std::vector<Ecu> ecus_;
    std::size_t clears_ = 0;
};

// Supported-PID bitmap bytes of the range that starts at `range` (0x00, 0x20...),
// chained as J1979 asks: the last bit of a range is set when any higher PID is
// supported. Nothing when the ECU does not answer that range.
std::optional<std::vector<std::uint8_t>> supported_bitmap(const std::vector<std::uint8_t>& pids,
                                                          std::uint8_t range);
// The ELM327 protocol number and name of a bus ('6', "ISO 15765-4 (CAN 11/500)").
char protocol_digit(const BusSpec& bus);
std::string protocol_name(const BusSpec& bus);
// The `bus` member of the describe output: "can", "iso9141", "kwp-5baud",
// "kwp-fast", "j1850-pwm", "j1850-vpw".
std::string bus_name(const BusSpec& bus);

// Every PID code ("0101", "0120"...) an ECU's bitmaps report, ascending.
std::vector<std::string> reported_pid_codes(const std::vector<std::uint8_t>& pids);

}  // namespace vq::sim
