/*
 * Plays the car's ECUs by turning diagnostic request bytes into answer bytes. request() passes the
 * message to each addressed ECU through answer(), which splits UDS services from the classic ones.
 * Live values are not stored: pid_value() computes them from the time since engine start, so the
 * same moment gives the same reading. What does change is the trouble codes, the MIL, the freeze
 * frame and the time of the last clear. Public methods take the mutex; helpers such as answer(),
 * find() and pid_value() do not, and rely on their caller for it.
 */
#include "sim/vehicle.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "sim/dtc_code.h"
#include "sim/service_codes.h"

namespace vq::sim {

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the odometer-like PIDs read before the scenario's last clear.
constexpr int WARMUPS_SINCE_CLEAR = 4;
// This and the next constant are starting values to which the current drive is added. They drop
// out once the ECU has been cleared, when counting starts from the clear instead.
constexpr double KM_SINCE_CLEAR = 1234;
constexpr double MINUTES_SINCE_CLEAR = 2345;
// Starting values for PIDs 21 and 4D, used only while the MIL is on; with it off both PIDs read
// zero.
constexpr double KM_WITH_MIL = 37;
constexpr double MINUTES_WITH_MIL = 125;
// The odometer (PID A6) when the engine started.
constexpr double ODOMETER_KM = 48213.6;
// The moment of an earlier drive at which a scenario's stored codes set: a
// warm engine pulling onto the motorway.
constexpr Micros EARLIER_DRIVE{std::chrono::seconds(1885)};
// A Mode 02 request carries up to three PID and frame pairs on CAN, one on
// the other buses.
constexpr std::size_t CAN_FREEZE_FRAME_PAIRS = 3;

// PIDs 00, 20, 40 and so on up to E0 ask for a bitmap of supported PIDs instead of a reading.
bool is_range_pid(std::uint8_t pid) {
    return pid % 0x20 == 0;
}

// Saturates instead of wrapping: 300 becomes 255 and -3 becomes 0, where a bare cast would give 44
// and 253.
std::uint8_t byte_of(double value) {
    return std::uint8_t(std::clamp(std::lround(value), 0L, 255L));
}

// High byte first, as on the wire: 820.5 rpm times 4 is 3282, which gives 0C D2.
Bytes word(double value) {
    const long v = std::clamp(std::lround(value), 0L, 65535L);
    return {std::uint8_t(v >> 8), std::uint8_t(v & 0xFF)};
}

// Works in long long because the upper limit 0xFFFFFFFF does not fit a 32-bit long.
Bytes double_word(double value) {
    const auto v = std::uint32_t(std::clamp(std::llround(value), 0LL, 0xFFFFFFFFLL));
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

double seconds(std::chrono::nanoseconds d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

// Builds the four-byte answer to a range request. The top bit stands for range + 1, so PIDs 05 and
// 0C in range 00 set bits 27 and 20 and give 08 10 00 00. Adding PID 21 to the list turns that
// into 08 10 00 01.
std::optional<std::vector<std::uint8_t>> supported_bitmap(const std::vector<std::uint8_t>& pids,
                                                          std::uint8_t range) {
    // Range 00 is answered even for an empty list, with four zero bytes, and mode09 relies on
    // that. A higher range needs at least one PID beyond it.
    const bool answered =
        range == 0 || std::any_of(pids.begin(), pids.end(), [&](auto p) { return p > range; });
    if (!answered) return std::nullopt;
    std::uint32_t mask = 0;
    for (const std::uint8_t pid : pids)
        if (pid > range && pid < range + 0x20) mask |= 1u << (31 - (pid - range - 1));
    // The lowest bit stands for the next range PID, which the loop above leaves out. It is set
    // only if something lies beyond that PID, so a tester is never sent on to a range that stays
    // unanswered. The comparison is done in int, so it cannot wrap for range E0.
    const bool chained =
        std::any_of(pids.begin(), pids.end(), [&](auto p) { return int(p) > range + 0x20; });
    if (chained) mask |= 1u;
    return Bytes{std::uint8_t(mask >> 24), std::uint8_t(mask >> 16), std::uint8_t(mask >> 8),
                 std::uint8_t(mask)};
}

// Walks the ranges as a scanning tester would and lists what the bitmaps announce, range PIDs
// included: 0C and 21 give "010C", "0120" and "0121".
std::vector<std::string> reported_pid_codes(const std::vector<std::uint8_t>& pids) {
    std::vector<std::string> codes;
    for (int range = 0; range < 0x100; range += 0x20) {
        const auto bitmap = supported_bitmap(pids, std::uint8_t(range));
        // An unanswered range means that no PID lies above it, so later ranges have nothing to
        // add.
        if (!bitmap) break;
        for (int j = 0; j < 32; ++j)
            if ((*bitmap)[j / 8] & (0x80 >> (j % 8)))
                codes.push_back("01" + text::hex_number(range + j + 1, 2));
    }
    return codes;
}

// Turns the definition's code texts into numbers and gives each ECU with confirmed codes a freeze
// frame. Whether the engine runs is taken from the definition's silent flag here; set_silent()
// leaves it alone.
SimulatedCar::SimulatedCar(ScenarioDefinition definition, MonoTime engine_start,
                           CarBehaviour behaviour)
    : name_(std::move(definition.name)),
      bus_(definition.bus),
      vin_(std::move(definition.vin)),
      ignition_(definition.ignition),
      obd_standard_(definition.obd_standard),
      fuel_type_(definition.fuel_type),
      silent_(definition.silent),
      engine_running_(!definition.silent),
      behaviour_(behaviour),
      engine_start_(engine_start) {
    for (EcuDefinition& ecu_definition : definition.ecus) {
        Ecu ecu;
        // Texts that parse_dtc rejects are dropped without a word, whereas set_codes() reports
        // them as an error.
        auto convert = [](const std::vector<std::string>& texts) {
            std::vector<std::uint16_t> codes;
            for (const auto& t : texts)
                if (auto code = parse_dtc(t)) codes.push_back(*code);
            return codes;
        };
        ecu.confirmed = convert(ecu_definition.confirmed);
        ecu.pending = convert(ecu_definition.pending);
        ecu.permanent = convert(ecu_definition.permanent);
        for (const auto& [text, failure_type] : ecu_definition.failure_types)
            if (auto code = parse_dtc(text)) ecu.failure_types[*code] = failure_type;
        // The override has to be applied before the definition is moved into the ECU on the next
        // line.
        if (behaviour_.padding) ecu_definition.padding = *behaviour_.padding;
        ecu.definition = std::move(ecu_definition);
        // Comes after the move and the code conversion, because the frame is built from
        // ecu.definition and ecu.confirmed.
        store_freeze_frame(engine_start_ + EARLIER_DRIVE, ecu);
        ecus_.push_back(std::move(ecu));
    }
}

std::size_t SimulatedCar::ecu_count() const {
    std::lock_guard lock(mutex_);
    return ecus_.size();
}

// Here and in the next three getters at() throws std::out_of_range for a bad index, while
// request() skips such an index.
std::uint32_t SimulatedCar::response_id(std::size_t ecu) const {
    std::lock_guard lock(mutex_);
    return ecus_.at(ecu).definition.response_id;
}

std::uint32_t SimulatedCar::request_id(std::size_t ecu) const {
    std::lock_guard lock(mutex_);
    return ecus_.at(ecu).definition.request_id;
}

std::uint8_t SimulatedCar::padding(std::size_t ecu) const {
    std::lock_guard lock(mutex_);
    return ecus_.at(ecu).definition.padding;
}

Micros SimulatedCar::response_delay(std::size_t ecu) const {
    std::lock_guard lock(mutex_);
    return ecus_.at(ecu).definition.response_delay;
}

// Answers come back in the order of `ecus`, and an ECU that stays quiet adds no entry, so callers
// must go by the `ecu` field and not by position.
std::vector<EcuAnswer> SimulatedCar::request(MonoTime now, std::span<const std::size_t> ecus,
                                             Addressing addressing,
                                             std::span<const std::uint8_t> message) {
    std::lock_guard lock(mutex_);
    // The first request starts the silent-after countdown, even when the car is already silent.
    if (!first_request_) first_request_ = now;
    std::vector<EcuAnswer> answers;
    // Silence is judged on the caller's clock, not on car_now(): with a fixed car time the delay
    // would never run out.
    if (silent_locked(now)) return answers;
    for (const std::size_t index : ecus) {
        if (index >= ecus_.size()) continue;
        if (auto answer_of_ecu = answer(car_now(now), ecus_[index], addressing, message)) {
            answer_of_ecu->ecu = index;
            answers.push_back(std::move(*answer_of_ecu));
        }
    }
    return answers;
}

// Routes by service byte. Nothing returned means that this ECU stays quiet, which is different
// from a negative response.
std::optional<EcuAnswer> SimulatedCar::answer(MonoTime now, Ecu& ecu, Addressing addressing,
                                              std::span<const std::uint8_t> message) {
    if (message.empty()) return std::nullopt;
    switch (message[0]) {
        case SID_READ_DATA_BY_ID:
        case SID_READ_DTC_INFORMATION:
        case SID_CLEAR_DIAGNOSTIC_INFORMATION:
            return uds_answer(now, ecu, addressing, message);
    }
    auto messages = classic_answer(now, ecu, addressing, message);
    if (!messages) return std::nullopt;
    // The 0 is only a placeholder; request() fills in the real index.
    return EcuAnswer{0, std::move(*messages), std::nullopt};
}

// Returns whole messages without bus framing. There can be several, because buses other than CAN
// split long answers. No value means silence.
std::optional<std::vector<std::vector<std::uint8_t>>> SimulatedCar::classic_answer(
    MonoTime now, Ecu& ecu, Addressing addressing, std::span<const std::uint8_t> message) {
    using Messages = std::vector<Bytes>;
    const std::uint8_t sid = message[0];
    const bool physical = addressing == Addressing::physical;
    // ISO 14229 keeps ECUs quiet on functional requests they cannot serve
    // (codes 11, 12, 31 are suppressed); J1979 says the same of unsupported
    // PIDs, which stay unanswered even when addressed physically.
    auto refuse = [&](std::uint8_t code) -> std::optional<Messages> {
        if (!physical) return std::nullopt;
        return Messages{negative(sid, code)};
    };
    // An ECU without classic OBD turns down the whole range 01 to 0A here, before any service is
    // looked at.
    const bool j1979_service = sid >= SID_CURRENT_DATA && sid <= SID_PERMANENT_DTC;
    if (j1979_service && !ecu.definition.classic_obd) return refuse(NRC_SERVICE_NOT_SUPPORTED);

    switch (sid) {
        case SID_CURRENT_DATA: {
            if (message.size() < 2) return std::nullopt;
            // At most six PIDs are served and further ones are ignored: with the service byte they
            // make seven bytes, the payload of one single CAN frame.
            auto pids = message.subspan(1, std::min<std::size_t>(message.size() - 1, 6));
            if (!is_can(bus_) || ecu.definition.answers_first_pid_only) pids = pids.first(1);
            auto data = mode01(now, ecu, pids);
            if (!data) return std::nullopt;
            return Messages{std::move(*data)};
        }
        case SID_FREEZE_FRAME: {
            auto data = freeze_frame_answer(ecu.freeze_frame, message.subspan(1),
                                            is_can(bus_) ? CAN_FREEZE_FRAME_PAIRS : 1);
            if (!data) return std::nullopt;
            return Messages{std::move(*data)};
        }
        case SID_STORED_DTC:
        case SID_PENDING_DTC:
        case SID_PERMANENT_DTC: {
            // These services take no parameters, so a single extra byte makes the length wrong.
            if (message.size() != 1) return refuse(NRC_INCORRECT_LENGTH);
            if (sid == SID_PERMANENT_DTC && !ecu.definition.supports_permanent)
                return refuse(NRC_SERVICE_NOT_SUPPORTED);
            // Binds a reference to the matching list, so no codes are copied before they are
            // encoded.
            const auto& codes = sid == SID_STORED_DTC    ? ecu.confirmed
                                : sid == SID_PENDING_DTC ? ecu.pending
                                                         : ecu.permanent;
            return dtc_messages(sid, codes);
        }
        case SID_CLEAR_DTC: {
            if (message.size() != 1) return refuse(NRC_INCORRECT_LENGTH);
            // Built directly and not through refuse(), so the refusal is also sent to a functional
            // request.
            if (behaviour_.refuse_clear) return Messages{negative(sid, NRC_CONDITIONS_NOT_CORRECT)};
            clear_codes(now, ecu);
            return Messages{{std::uint8_t(SID_CLEAR_DTC + POSITIVE)}};
        }
        case SID_VEHICLE_INFO: {
            if (message.size() < 2) return std::nullopt;
            return mode09(ecu, message[1]);
        }
        default:
            return refuse(NRC_SERVICE_NOT_SUPPORTED);
    }
}

// Puts one ECU into its state after a clear. Since `now` is car time, a fixed car time keeps the
// distance and minutes since the clear at zero.
void SimulatedCar::clear_codes(MonoTime now, Ecu& ecu) {
    // Permanent codes stay: only the ECU's own monitors may erase them.
    ecu.confirmed.clear();
    ecu.pending.clear();
    ecu.freeze_frame.reset();
    // With the MIL off PIDs 21 and 4D also read zero, even if permanent codes remain.
    ecu.definition.mil = false;
    // A clear resets every non-continuous monitor to "not complete".
    ecu.definition.monitor_d = ecu.definition.monitor_c;
    // From here on pid_value() counts from this moment instead of adding to the starting
    // constants.
    ecu.cleared_at = now;
    ++clears_;
}

// Packs the readings into one message in the order asked, skipping PIDs the ECU does not have. For
// 0C and 0D at 820.5 rpm and standstill the result is 41 0C 0C D2 0D 00. If no PID is known there
// is no answer at all.
std::optional<std::vector<std::uint8_t>> SimulatedCar::mode01(
    MonoTime now, const Ecu& ecu, std::span<const std::uint8_t> pids) const {
    Bytes out{std::uint8_t(SID_CURRENT_DATA + POSITIVE)};
    bool any = false;
    for (const std::uint8_t pid : pids) {
        auto value = pid_value(now, ecu, pid);
        if (!value) continue;
        out.push_back(pid);
        out.insert(out.end(), value->begin(), value->end());
        any = true;
    }
    if (!any) return std::nullopt;
    return out;
}

// Encodes one reading, without the PID byte in front. Both live data and freeze frames come
// through here, so a new PID needs a case below and an entry in the ECU's list.
std::optional<std::vector<std::uint8_t>> SimulatedCar::pid_value(MonoTime now, const Ecu& ecu,
                                                                 std::uint8_t pid) const {
    const auto& supported = ecu.definition.pids;
    // Checked before the list lookup, because range PIDs are answered without being listed.
    if (is_range_pid(pid)) return supported_bitmap(supported, pid);
    if (std::find(supported.begin(), supported.end(), pid) == supported.end()) return std::nullopt;

    const double t = seconds(now - engine_start_);
    const EngineState s = engine_state(t, ignition_);
    const bool mil = ecu.definition.mil;
    // The -1 is never sent: PID 4E reads this value only when there has been a clear.
    const double since_clear_s = ecu.cleared_at ? seconds(now - *ecu.cleared_at) : -1;
    // Distance has no counter of its own. After a clear it is the difference between two engine
    // states: 12 km now less 5 km at the clear gives 7.
    const double km_since_clear =
        ecu.cleared_at
            ? s.distance_km -
                  engine_state(seconds(*ecu.cleared_at - engine_start_), ignition_).distance_km
            : KM_SINCE_CLEAR + s.distance_km;
    // The cases turn physical values into the raw scaling of SAE J1979, the inverse of what a
    // tester computes: 90 °C plus 40 is sent as 130, or 82 in hex.
    switch (pid) {
        case 0x01:
            return monitor_bytes(ecu);
        case 0x03:
            // Open loop up to and including 45 °C of coolant, closed loop above it. The zero
            // belongs to the second fuel system.
            return Bytes{std::uint8_t(s.coolant_c > 45 ? 0x02 : 0x01), 0x00};
        case 0x04:
            return Bytes{byte_of(s.load_percent * 255 / 100)};
        case 0x05:
            return Bytes{byte_of(s.coolant_c + 40)};
        case 0x06:
            // Zero trim lands on 128, so negative trims stay below 80 hex: -10 % becomes 115.2 and
            // is sent as 73 hex.
            return Bytes{byte_of(s.short_trim_percent * 1.28 + 128)};
        case 0x07:
            return Bytes{byte_of(s.long_trim_percent * 1.28 + 128)};
        case 0x0B:
            return Bytes{byte_of(s.map_kpa)};
        case 0x0C:
            return word(s.rpm * 4);
        case 0x0D:
            return Bytes{byte_of(s.speed_kmh)};
        case 0x0E:
            // Half-degree steps from -64: 10 degrees become 148, or 94 hex.
            return Bytes{byte_of((s.timing_advance_deg + 64) * 2)};
        case 0x0F:
            return Bytes{byte_of(s.intake_c + 40)};
        case 0x10:
            return word(s.maf_gps * 100);
        case 0x11:
            return Bytes{byte_of(s.throttle_percent * 255 / 100)};
        case 0x13:
            return Bytes{0x03};  // bank 1 sensors 1 and 2
        case 0x14:
            // Steps of 5 mV, so 0.45 V is sent as 90; the second byte repeats the short-term trim
            // of PID 06.
            return Bytes{byte_of(s.o2_volts / 0.005), byte_of(s.short_trim_percent * 1.28 + 128)};
        case 0x1C:
            return Bytes{obd_standard_};
        case 0x1F:
            return word(s.run_time_s);
        case 0x21:
            return word(mil ? KM_WITH_MIL + s.distance_km : 0);
        case 0x23:
            return word(s.rail_pressure_kpa / 10);
        case 0x2F:
            return Bytes{byte_of(s.fuel_level_percent * 255 / 100)};
        case 0x30:
            return Bytes{std::uint8_t(ecu.cleared_at ? 0 : WARMUPS_SINCE_CLEAR)};
        case 0x31:
            return word(km_since_clear);
        case 0x33:
            return Bytes{byte_of(s.barometric_kpa)};
        case 0x42:
            return word(s.module_volts * 1000);
        case 0x45:
            // Takes 14 % as the closed throttle: 14 % reads 0 and 100 % reads 255. Anything lower
            // is clamped to 0.
            return Bytes{byte_of((s.throttle_percent - 14) * 255 / 86)};
        case 0x46:
            return Bytes{byte_of(s.ambient_c + 40)};
        case 0x49:
            // Pedal travel of 0 to 100 % is spread over a sensor range of 14 to 84 %, so a
            // released pedal reads 36 and not 0.
            return Bytes{byte_of((14 + s.pedal_percent * 0.7) * 255 / 100)};
        case 0x4D:
            return word(mil ? MINUTES_WITH_MIL + t / 60 : 0);
        case 0x4E:
            return word(ecu.cleared_at ? since_clear_s / 60 : MINUTES_SINCE_CLEAR + t / 60);
        case 0x51:
            return Bytes{fuel_type_};
        case 0x5C:
            return Bytes{byte_of(s.oil_c + 40)};
        case 0x5E:
            return word(s.fuel_rate_lph * 20);
        case 0xA6:
            // Tenths of a kilometre: 48213.6 km at engine start is 482136, sent as 00 07 5B 58.
            return double_word((ODOMETER_KM + s.distance_km) * 10);
        default:
            return std::nullopt;
    }
}

// The MIL is the top bit of the first byte and the confirmed codes are counted in the other seven:
// two codes with the MIL on give 82 hex. The cap at 7F keeps the count out of the MIL bit.
std::vector<std::uint8_t> SimulatedCar::monitor_bytes(const Ecu& ecu) const {
    const std::size_t count = std::min<std::size_t>(ecu.confirmed.size(), 0x7F);
    return {std::uint8_t((ecu.definition.mil ? 0x80 : 0x00) | count), ecu.definition.monitor_b,
            ecu.definition.monitor_c, ecu.definition.monitor_d};
}

// Keeps the first frame: nothing happens while one exists or while there is no confirmed code. To
// replace a frame it must be reset first, as clear_codes() does.
void SimulatedCar::store_freeze_frame(MonoTime at, Ecu& ecu) const {
    if (ecu.freeze_frame || ecu.confirmed.empty()) return;
    FreezeFrame frame;
    frame.dtc = ecu.confirmed.front();
    if (auto type = ecu.failure_types.find(frame.dtc); type != ecu.failure_types.end())
        frame.failure_type = type->second;
    // PIDs this ECU does not support are left out of the frame, not stored as zeros.
    for (const std::uint8_t pid : freeze_frame_pids())
        if (auto value = pid_value(at, ecu, pid)) frame.values[pid] = std::move(*value);
    ecu.freeze_frame = std::move(frame);
}

// Builds the list of infotypes this ECU offers on this bus, then uses it both for the bitmap and
// to decide whether to answer, so the two cannot disagree.
std::optional<std::vector<std::vector<std::uint8_t>>> SimulatedCar::mode09(
    const Ecu& ecu, std::uint8_t infotype) const {
    using Messages = std::vector<Bytes>;
    const std::uint8_t positive = SID_VEHICLE_INFO + POSITIVE;
    const bool kline = !is_can(bus_);
    const bool has_calid = !ecu.definition.calibration_id.empty();

    std::vector<std::uint8_t> infotypes;
    if (kline) {
        // Infotype 01 announces how many messages the VIN takes, so on these buses it is offered
        // together with the VIN.
        if (ecu.definition.answers_vin) infotypes = {0x01, 0x02};
    } else {
        if (ecu.definition.answers_vin) infotypes.push_back(0x02);
        if (has_calid) infotypes.insert(infotypes.end(), {0x04, 0x06});
        infotypes.push_back(0x0A);
    }
    if (infotype == 0x00) {
        // Range 00 always yields a bitmap, so it can be dereferenced below. VIN, calibration ID,
        // CVN and ECU name on CAN give 54 40 00 00.
        auto bitmap = supported_bitmap(infotypes, 0x00);
        Bytes out{positive, 0x00};
        if (kline) out.push_back(0x01);  // message number on non-CAN buses
        out.insert(out.end(), bitmap->begin(), bitmap->end());
        return Messages{out};
    }
    if (std::find(infotypes.begin(), infotypes.end(), infotype) == infotypes.end())
        return std::nullopt;

    if (kline) {
        // The 5 must match the number of VIN messages sent below.
        if (infotype == 0x01) return Messages{{positive, 0x01, 0x05}};
        // Five messages of four bytes; the first is filled out with zeros.
        std::string padded = std::string(3, '\0') + vin_;
        Messages messages;
        // Three zeros and 17 VIN characters make the 20 bytes of five messages, so the loop counts
        // on a 17-character VIN. Message 1 carries the zeros and the first character.
        for (std::uint8_t n = 1; n <= 5; ++n) {
            Bytes m{positive, 0x02, n};
            for (int i = 0; i < 4; ++i) m.push_back(std::uint8_t(padded[(n - 1) * 4 + i]));
            messages.push_back(std::move(m));
        }
        return messages;
    }
    // On CAN the third byte is the number of data items, here one.
    Bytes out{positive, infotype, 0x01};
    // Writes exactly `width` bytes, cutting longer text and filling shorter text with zeros at the
    // end, so the answer's length never depends on the text.
    auto append_text = [&](std::string_view text, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i)
            out.push_back(i < text.size() ? std::uint8_t(text[i]) : 0x00);
    };
    switch (infotype) {
        case 0x02:
            append_text(vin_, 17);
            break;
        case 0x04:
            append_text(ecu.definition.calibration_id, 16);
            break;
        case 0x06:
            // The verification number goes out as four bytes, highest first.
            for (int shift = 24; shift >= 0; shift -= 8)
                out.push_back(std::uint8_t(ecu.definition.cvn >> shift));
            break;
        case 0x0A: {
            const Bytes name = ecu_name_bytes(ecu);
            out.insert(out.end(), name.begin(), name.end());
            break;
        }
    }
    return Messages{out};
}

// Encodes one code list for services 03, 07 and 0A. On CAN two codes, 0301 and 0420, give 43 02 03
// 01 04 20 for service 03.
std::vector<std::vector<std::uint8_t>> SimulatedCar::dtc_messages(
    std::uint8_t service, const std::vector<std::uint16_t>& codes) const {
    const std::uint8_t positive = std::uint8_t(service + POSITIVE);
    if (is_can(bus_)) {
        // ISO 15765-4: one message with a count byte, however many codes.
        Bytes out{positive, std::uint8_t(std::min<std::size_t>(codes.size(), 0xFF))};
        for (const auto code : codes) {
            out.push_back(std::uint8_t(code >> 8));
            out.push_back(std::uint8_t(code & 0xFF));
        }
        return {out};
    }
    // Non-CAN: three codes per message, the last one filled with 00 00.
    std::vector<Bytes> messages;
    // Runs on across messages: four codes fill the first message and put one code and two fillers
    // into the second.
    std::size_t i = 0;
    // The body runs at least once, so an empty list still sends one message of six zero bytes and
    // the ECU does not seem absent.
    do {
        Bytes m{positive};
        for (int slot = 0; slot < 3; ++slot, ++i) {
            const std::uint16_t code = i < codes.size() ? codes[i] : 0;
            m.push_back(std::uint8_t(code >> 8));
            m.push_back(std::uint8_t(code & 0xFF));
        }
        messages.push_back(std::move(m));
    } while (i < codes.size());
    return messages;
}

std::vector<std::uint8_t> SimulatedCar::ecu_name_bytes(const Ecu& ecu) const {
    // Four characters of abbreviation, a dash, fifteen of name, zero-filled.
    std::string name = ecu.definition.name.substr(0, 4);
    // Short abbreviations are filled with zeros so that the dash always sits at index 4.
    name.resize(4, '\0');
    name += "-" + ecu.definition.long_name;
    // Cuts or fills to 20 in one step: 4 + 1 leaves 15 characters for the long name.
    name.resize(20, '\0');
    return Bytes(name.begin(), name.end());
}

// The voltage follows the engine model while the engine runs and is a fixed 12.4 V otherwise.
// Silencing the car later does not change it, since that leaves engine_running_ as it is.
double SimulatedCar::supply_volts(MonoTime now) const {
    std::lock_guard lock(mutex_);
    if (!engine_running_) return 12.4;
    return engine_state(seconds(car_now(now) - engine_start_), ignition_).module_volts;
}

// With car_time set the engine stands still at that point of the drive: every call gives the same
// moment, however far the clock has moved.
MonoTime SimulatedCar::car_now(MonoTime now) const {
    if (!behaviour_.car_time) return now;
    return engine_start_ + *behaviour_.car_time;
}

// Expects the mutex to be held. The delay counts from the first request, so a car that has not
// been asked anything is not yet silent by it; at exactly the delay it is.
bool SimulatedCar::silent_locked(MonoTime now) const {
    if (silent_) return true;
    return behaviour_.silent_after && first_request_ &&
           now - *first_request_ >= *behaviour_.silent_after;
}

bool SimulatedCar::silent(MonoTime now) const {
    std::lock_guard lock(mutex_);
    return silent_locked(now);
}

// Passing false lifts only this flag; a silent-after delay that has run out still keeps the car
// quiet.
void SimulatedCar::set_silent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

// The width follows the bus: three digits for 11-bit CAN identifiers such as 7E8, eight for 29-bit
// ones and two elsewhere. find() compares against this text, so callers must use the same width.
std::string SimulatedCar::address_of(const Ecu& ecu) const {
    if (!is_can(bus_)) return text::hex_number(ecu.definition.response_id, 2);
    return text::hex_number(ecu.definition.response_id, bus_.extended_ids ? 8 : 3);
}

std::vector<std::string> SimulatedCar::addresses() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Ecu& ecu : ecus_) out.push_back(address_of(ecu));
    return out;
}

// Ignores letter case and returns null for an unknown address. The pointer leads into ecus_, so
// use it only while the mutex is held.
const SimulatedCar::Ecu* SimulatedCar::find(std::string_view address) const {
    for (const Ecu& ecu : ecus_)
        if (text::iequals(address_of(ecu), address)) return &ecu;
    return nullptr;
}

// Reuses the const search. Casting const away is allowed because this overload runs only on a car
// that is not const.
SimulatedCar::Ecu* SimulatedCar::find(std::string_view address) {
    return const_cast<Ecu*>(std::as_const(*this).find(address));
}

namespace {

// A template so that a const ECU yields a const list and a mutable one a list that set_codes() can
// assign to. Permanent leaves the switch, so there is a return on every path.
template <class Ecu>
auto& list_of(Ecu& ecu, DtcList list) {
    switch (list) {
        case DtcList::confirmed:
            return ecu.confirmed;
        case DtcList::pending:
            return ecu.pending;
        case DtcList::permanent:
            break;
    }
    return ecu.permanent;
}

// describe_ecu() asks for sorted texts to get output that does not depend on the order of storage;
// codes() keeps the stored order.
std::vector<std::string> texts_of(const std::vector<std::uint16_t>& codes, bool sorted) {
    std::vector<std::string> out;
    for (const auto code : codes) out.push_back(dtc_text(code));
    if (sorted) std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

Result<std::vector<std::string>> SimulatedCar::codes(std::string_view address, DtcList list) const {
    std::lock_guard lock(mutex_);
    auto* ecu = find(address);
    if (!ecu) return fail(FailureKind::device, "no ECU " + std::string(address));
    return texts_of(list_of(*ecu, list), false);
}

// Replaces a whole list or nothing: every text is parsed before the lock is taken, so one bad code
// leaves the ECU untouched. The MIL is not changed along with the codes.
Status SimulatedCar::set_codes(std::string_view address, DtcList list,
                               const std::vector<std::string>& codes, std::optional<MonoTime> now) {
    std::vector<std::uint16_t> parsed;
    for (const auto& t : codes) {
        auto code = parse_dtc(t);
        if (!code) return fail(FailureKind::device, "not a trouble code: " + t);
        parsed.push_back(*code);
    }
    std::lock_guard lock(mutex_);
    auto* ecu = find(address);
    if (!ecu) return fail(FailureKind::device, "no ECU " + std::string(address));
    list_of(*ecu, list) = std::move(parsed);
    if (list == DtcList::confirmed) {
        // An empty confirmed list drops the frame. Otherwise an existing frame stays, even if its
        // code is no longer in the new list.
        if (ecu->confirmed.empty()) ecu->freeze_frame.reset();
        // With a time given a new frame shows the engine at that moment, otherwise during the
        // earlier drive.
        store_freeze_frame(now ? car_now(*now) : engine_start_ + EARLIER_DRIVE, *ecu);
    }
    return {};
}

Result<bool> SimulatedCar::mil(std::string_view address) const {
    std::lock_guard lock(mutex_);
    auto* ecu = find(address);
    if (!ecu) return fail(FailureKind::device, "no ECU " + std::string(address));
    return ecu->definition.mil;
}

// Sets the lamp on its own, so it can be on without a confirmed code or off with one.
Status SimulatedCar::set_mil(std::string_view address, bool on) {
    std::lock_guard lock(mutex_);
    auto* ecu = find(address);
    if (!ecu) return fail(FailureKind::device, "no ECU " + std::string(address));
    ecu->definition.mil = on;
    return {};
}

std::string SimulatedCar::vin() const {
    std::lock_guard lock(mutex_);
    return vin_;
}

// Counts cleared ECUs, not requests: one service 04 request carried out by two ECUs adds two.
std::size_t SimulatedCar::clears() const {
    std::lock_guard lock(mutex_);
    return clears_;
}

namespace {

// {dtc, values: {PID: data bytes}} in hexadecimal, or null.
Json freeze_frame_json(const std::optional<FreezeFrame>& frame) {
    if (!frame) return nullptr;
    Json values = Json::object();
    for (const auto& [pid, bytes] : frame->values)
        values["01" + text::hex_number(pid, 2)] = text::hex_bytes(bytes);
    return {{"dtc", dtc_text(frame->dtc)}, {"values", std::move(values)}};
}

}  // namespace

// Reports what a tester could read, using the same helpers as the answers, so expected and
// received values come from one source.
Json SimulatedCar::describe_ecu(const Ecu& ecu) const {
    Json out;
    out["address"] = address_of(ecu);
    out["name"] = ecu.definition.name;
    out["classicObd"] = ecu.definition.classic_obd;
    out["uds"] = ecu.definition.uds;
    // Taken from the bitmaps, so the range PIDs appear as well; an ECU without classic OBD gets an
    // empty list.
    out["supportedPids"] = ecu.definition.classic_obd ? reported_pid_codes(ecu.definition.pids)
                                                      : std::vector<std::string>{};
    out["confirmed"] = texts_of(ecu.confirmed, true);
    out["pending"] = texts_of(ecu.pending, true);
    out["permanent"] = texts_of(ecu.permanent, true);
    out["permanentSupported"] = ecu.definition.supports_permanent;
    out["mil"] = ecu.definition.mil;
    out["monitorStatus"] = ecu.definition.classic_obd || ecu.definition.uds
                               ? Json(text::hex_bytes(monitor_bytes(ecu)))
                               : Json(nullptr);
    out["answersVin"] = ecu.definition.answers_vin;
    out["freezeFrame"] = freeze_frame_json(ecu.freeze_frame);
    // These two keys exist only for UDS ECUs, so readers must expect them to be missing.
    if (ecu.definition.uds) {
        std::vector<std::string> dids;
        for (const auto did : reported_dids(ecu)) dids.push_back(text::hex_number(did, 4));
        out["supportedDids"] = dids;
        Json failure_types = Json::object();
        for (const auto& list : {ecu.confirmed, ecu.pending, ecu.permanent})
            for (const auto code : list) {
                // A code without a failure type of its own is reported as "00". One that is in
                // several lists writes the same key again with the same value.
                const auto found = ecu.failure_types.find(code);
                failure_types[dtc_text(code)] =
                    text::hex_number(found == ecu.failure_types.end() ? 0 : found->second, 2);
            }
        out["failureTypes"] = std::move(failure_types);
    }
    return out;
}

// Holds the lock throughout, so the facts of all ECUs belong to the same moment.
Json SimulatedCar::describe() const {
    std::lock_guard lock(mutex_);
    Json out;
    out["scenario"] = name_;
    out["vin"] = vin_;
    out["protocol"] = protocol_name(bus_);
    out["protocolNumber"] = std::string(1, protocol_digit(bus_));
    out["bus"] = bus_name(bus_);
    out["bitrate"] = bus_.bitrate;
    out["ignition"] = ignition_ == Ignition::spark ? "spark" : "compression";
    // This is the flag alone; silence caused by a silent-after delay does not show here.
    out["silent"] = silent_;
    out["ecus"] = Json::array();
    for (const Ecu& ecu : ecus_) out["ecus"].push_back(describe_ecu(ecu));
    return out;
}

// Gives the protocol number as ELM327 adapters count it.
char protocol_digit(const BusSpec& bus) {
    switch (bus.kind) {
        case BusKind::j1850_pwm:
            return '1';
        case BusKind::j1850_vpw:
            return '2';
        case BusKind::iso9141:
            return '3';
        case BusKind::kwp_5baud:
            return '4';
        case BusKind::kwp_fast:
            return '5';
        case BusKind::can:
            break;
    }
    // Any CAN bitrate other than 500000 is numbered as the slow variant, so 11-bit identifiers
    // give 6 or 8 and 29-bit ones 7 or 9.
    const bool fast = bus.bitrate == 500000;
    if (bus.extended_ids) return fast ? '7' : '9';
    return fast ? '6' : '8';
}

std::string protocol_name(const BusSpec& bus) {
    switch (bus.kind) {
        case BusKind::j1850_pwm:
            return "SAE J1850 PWM";
        case BusKind::j1850_vpw:
            return "SAE J1850 VPW";
        case BusKind::iso9141:
            return "ISO 9141-2";
        case BusKind::kwp_5baud:
            return "ISO 14230-4 (KWP 5BAUD)";
        case BusKind::kwp_fast:
            return "ISO 14230-4 (KWP FAST)";
        case BusKind::can:
            break;
    }
    // For 11-bit identifiers at 500000 bit/s this gives "ISO 15765-4 (CAN 11/500)".
    return std::string("ISO 15765-4 (CAN ") + (bus.extended_ids ? "29" : "11") + "/" +
           std::to_string(bus.bitrate / 1000) + ")";
}

std::string bus_name(const BusSpec& bus) {
    switch (bus.kind) {
        case BusKind::can:
            return "can";
        case BusKind::iso9141:
            return "iso9141";
        case BusKind::kwp_5baud:
            return "kwp-5baud";
        case BusKind::kwp_fast:
            return "kwp-fast";
        case BusKind::j1850_pwm:
            return "j1850-pwm";
        case BusKind::j1850_vpw:
            return "j1850-vpw";
    }
    // Reached only by a value outside the enumeration; it gives every path a return.
    return "can";
}

}  // namespace vq::sim
