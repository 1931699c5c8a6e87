/*
 * Plays the ECUs' side of the K-line and J1850 buses. non_can_exchange first checks that the car
 * is on the adapter's bus and that the header has the right target, then hands the data to all
 * ECUs and frames each answer through message_bytes, which picks header and check byte by the
 * car's protocol. One running time per exchange keeps the messages in sequence on the shared bus.
 * Nothing is remembered between calls, so whether the K-line was woken is for the caller to track
 * with kline_init_succeeds.
 */
#include "sim/non_can_bus.h"

namespace vq::sim {

namespace {

constexpr std::uint8_t FUNCTIONAL_TARGET = 0x6A;
constexpr std::uint8_t KWP_FUNCTIONAL_TARGET = 0x33;
constexpr std::uint8_t RESPONSE_TARGET = 0x6B;
constexpr std::uint8_t TESTER = 0xF1;
constexpr std::uint8_t ISO9141_PRIORITY = 0x48;
constexpr std::uint8_t J1850_PWM_PRIORITY = 0x41;
constexpr std::uint8_t J1850_VPW_PRIORITY = 0x48;
// ISO 14230-4 format byte: address information present (10xx xxxx), the low
// six bits count the data bytes.
constexpr std::uint8_t KWP_FORMAT = 0x80;

// How long a byte occupies the bus, and the pause before the next message:
// K-line 10.4 kbaud and the P2 gap; J1850 VPW about 10.4 kbit/s and PWM
// 41.6 kbit/s on average, with the inter-frame space.
struct Timing {
    Micros byte_time;
    Micros gap;
};
// By these figures a ten-byte message lasts 9.6 ms on the K-line, 8 ms on VPW and 2 ms on PWM.
constexpr Timing KLINE_TIMING{Micros(960), Micros(25000)};
constexpr Timing VPW_TIMING{Micros(800), Micros(300)};
constexpr Timing PWM_TIMING{Micros(200), Micros(100)};

bool is_kline(BusKind kind) {
    return kind == BusKind::iso9141 || kind == BusKind::kwp_5baud || kind == BusKind::kwp_fast;
}

// The K-line is one physical layer for three protocols, so a KWP car counts as being on it as
// well.
bool on_bus(const SimulatedCar& car, NonCanBus bus) {
    switch (bus) {
        case NonCanBus::kline:
            return is_kline(car.bus().kind);
        case NonCanBus::j1850_pwm:
            return car.bus().kind == BusKind::j1850_pwm;
        case NonCanBus::j1850_vpw:
            return car.bus().kind == BusKind::j1850_vpw;
    }
    return false;
}

bool is_kwp(const SimulatedCar& car) {
    return car.bus().kind == BusKind::kwp_5baud || car.bus().kind == BusKind::kwp_fast;
}

// Expects a car on the K-line or J1850, which non_can_exchange has checked; only ISO 9141-2 is
// then left for the default case.
std::vector<std::uint8_t> message_bytes(const SimulatedCar& car, std::uint8_t ecu,
                                        const std::vector<std::uint8_t>& content) {
    std::vector<std::uint8_t> bytes;
    switch (car.bus().kind) {
        case BusKind::kwp_5baud:
        case BusKind::kwp_fast:
            // The length has six bits, so content may hold at most 63 bytes; six bytes give the
            // format byte 86.
            bytes = {std::uint8_t(KWP_FORMAT | content.size()), TESTER, ecu};
            break;
        case BusKind::j1850_pwm:
            bytes = {J1850_PWM_PRIORITY, RESPONSE_TARGET, ecu};
            break;
        case BusKind::j1850_vpw:
            bytes = {J1850_VPW_PRIORITY, RESPONSE_TARGET, ecu};
            break;
        default:
            bytes = {ISO9141_PRIORITY, RESPONSE_TARGET, ecu};
    }
    bytes.insert(bytes.end(), content.begin(), content.end());
    const bool j1850 = !is_kline(car.bus().kind);
    // The check byte covers the header and the data.
    bytes.push_back(j1850 ? j1850_crc(bytes) : kline_checksum(bytes));
    return bytes;
}

}  // namespace

std::uint8_t kline_checksum(const std::vector<std::uint8_t>& bytes) {
    unsigned sum = 0;
    for (const auto b : bytes) sum += b;
    return std::uint8_t(sum & 0xFF);
}

// Shifts each byte through from the top bit. For the single byte FF the start value becomes 00,
// the shifts leave it there and the inversion returns FF.
std::uint8_t j1850_crc(const std::vector<std::uint8_t>& bytes) {
    std::uint8_t crc = 0xFF;
    for (const auto b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? std::uint8_t((crc << 1) ^ 0x1D) : std::uint8_t(crc << 1);
    }
    return std::uint8_t(~crc);
}

bool kline_init_succeeds(const SimulatedCar& car, KlineInit init) {
    // The ECUs answer the 5-baud address with key bytes that name their
    // protocol (08 08 for ISO 9141-2, 8F E9 for ISO 14230-4); a KWP ECU that
    // only knows the fast initialisation ignores the 5-baud address.
    switch (car.bus().kind) {
        case BusKind::iso9141:
            return init == KlineInit::slow_iso9141;
        case BusKind::kwp_5baud:
            return init == KlineInit::slow_kwp;
        case BusKind::kwp_fast:
            return init == KlineInit::fast_kwp;
        // CAN and J1850 cars have no K-line to wake.
        default:
            return false;
    }
}

std::vector<NonCanMessage> non_can_exchange(SimulatedCar& car, MonoTime now, NonCanBus bus,
                                            const std::vector<std::uint8_t>& header,
                                            const std::vector<std::uint8_t>& data) {
    std::vector<NonCanMessage> out;
    // The target depends on the car's protocol, not on the bus asked for: a KWP car does not
    // answer 68 6A F1 although it shares the K-line. The first and third header bytes are not
    // checked.
    const std::uint8_t functional = is_kwp(car) ? KWP_FUNCTIONAL_TARGET : FUNCTIONAL_TARGET;
    if (!on_bus(car, bus) || header.size() != 3 || header[1] != functional) return out;
    const Timing timing = bus == NonCanBus::kline       ? KLINE_TIMING
                          : bus == NonCanBus::j1850_pwm ? PWM_TIMING
                                                        : VPW_TIMING;
    std::vector<std::size_t> targets;
    for (std::size_t i = 0; i < car.ecu_count(); ++i) targets.push_back(i);
    Micros at{0};
    for (EcuAnswer& answer : car.request(now, targets, Addressing::functional, data)) {
        // A slower ECU waits for its own delay, a faster one for the bus. On PWM with a delay of
        // 12 ms, a ten-byte message ends at 14 ms and the next starts at 14.1 ms at the earliest.
        at = std::max(at, car.response_delay(answer.ecu));
        for (auto& content : answer.messages) {
            auto bytes = message_bytes(car, std::uint8_t(car.response_id(answer.ecu)), content);
            const Micros length = timing.byte_time * long(bytes.size());
            out.push_back({at + length, std::move(bytes), answer.ecu});
            at += length + timing.gap;
        }
    }
    return out;
}

}  // namespace vq::sim
