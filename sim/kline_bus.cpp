/*
 * Answers requests to an ISO 9141-2 car by passing the data to its ECUs and wrapping each answer
 * in header and checksum. kline_exchange keeps one running time for the whole line, so messages
 * never overlap. It does not check that an initialisation came first; that is left to the caller,
 * who can ask kline_init_succeeds.
 */
#include "sim/kline_bus.h"

namespace vq::sim {

namespace {

constexpr std::uint8_t RESPONSE_PRIORITY = 0x48;
constexpr std::uint8_t RESPONSE_TARGET = 0x6B;
constexpr std::uint8_t FUNCTIONAL_TARGET = 0x6A;
// 10.4 kbaud: about a millisecond per byte, then the P2 gap before the next message.
constexpr Micros BYTE_TIME{960};
constexpr Micros P2_GAP{25000};

}  // namespace

std::uint8_t kline_checksum(const std::vector<std::uint8_t>& bytes) {
    unsigned sum = 0;
    for (const auto b : bytes) sum += b;
    return std::uint8_t(sum & 0xFF);
}

bool kline_init_succeeds(const SimulatedCar& car, KlineInit init) {
    // The ECUs answer the 5-baud address with the ISO 9141-2 key bytes 08 08,
    // which a KWP initialisation does not accept.
    return car.bus().kind == BusKind::iso9141 && init == KlineInit::slow_iso9141;
}

std::vector<KlineMessage> kline_exchange(SimulatedCar& car, MonoTime now,
                                         const std::vector<std::uint8_t>& header,
                                         const std::vector<std::uint8_t>& data) {
    std::vector<KlineMessage> out;
    if (car.bus().kind != BusKind::iso9141 || header.size() != 3 || header[1] != FUNCTIONAL_TARGET)
        return out;
    std::vector<std::size_t> targets;
    for (std::size_t i = 0; i < car.ecu_count(); ++i) targets.push_back(i);
    Micros at{0};
    for (EcuAnswer& answer : car.request(now, targets, Addressing::functional, data)) {
        // An ECU starts after its own delay or once the line is free, whichever is later. With a
        // delay of 35 ms, a ten-byte message ends at 44.6 ms and the next may start at 69.6 ms.
        at = std::max(at, car.response_delay(answer.ecu));
        for (auto& content : answer.messages) {
            std::vector<std::uint8_t> bytes{RESPONSE_PRIORITY, RESPONSE_TARGET,
                                            std::uint8_t(car.response_id(answer.ecu))};
            bytes.insert(bytes.end(), content.begin(), content.end());
            bytes.push_back(kline_checksum(bytes));
            // Must be computed before bytes is moved into the result.
            const Micros length = BYTE_TIME * long(bytes.size());
            out.push_back({at + length, std::move(bytes), answer.ecu});
            at += length + P2_GAP;
        }
    }
    return out;
}

}  // namespace vq::sim
