#pragma once
// The car's K-line (ISO 9141-2, ISO 14230-4) and J1850 (PWM, VPW) buses as an
// adapter sees them. A request carries three header bytes (priority or
// format byte, target, source F1); every ECU on the bus answers with
// messages of three header bytes, the data and a check byte, one J1979
// message each:
//   ISO 9141-2    68 6A F1 -> 48 6B <ecu> <data> <sum>
//   ISO 14230-4   C1 33 F1 -> 80+n F1 <ecu> <data> <sum>   (n data bytes)
//   J1850 PWM     61 6A F1 -> 41 6B <ecu> <data> <CRC-8>
//   J1850 VPW     68 6A F1 -> 48 6B <ecu> <data> <CRC-8>
// Only requests to the functional target (6A; 33 on ISO 14230-4) are answered.
#include <cstdint>
#include <vector>

#include "sim/vehicle.h"

namespace vq::sim {

// The physical layers an adapter drives besides CAN.
enum class NonCanBus { kline, j1850_pwm, j1850_vpw };

// How an adapter wakes the K-line ECUs before the first request.
enum class KlineInit { slow_iso9141, slow_kwp, fast_kwp };

struct NonCanMessage {
    Micros at{0};                     // after the request left the adapter
    std::vector<std::uint8_t> bytes;  // header, data, check byte
    std::size_t ecu = 0;
    std::size_t data_begin = 3;  // data bytes are [data_begin, size - 1)
};

// Whether an initialisation of that kind wakes the car's ECUs.
bool kline_init_succeeds(const SimulatedCar& car, KlineInit init);

// The answers to one request sent on `bus` (header = the three header bytes
// the adapter sends); none when the car is not on that bus.
std::vector<NonCanMessage> non_can_exchange(SimulatedCar& car, MonoTime now, NonCanBus bus,
                                            const std::vector<std::uint8_t>& header,
                                            const std::vector<std::uint8_t>& data);

// The sum of all bytes, modulo 256: the ISO 9141-2 and ISO 14230-4 check byte.
std::uint8_t kline_checksum(const std::vector<std::uint8_t>& bytes);
// The SAE J1850 CRC-8 (polynomial 1D, start FF, inverted).
std::uint8_t j1850_crc(const std::vector<std::uint8_t>& bytes);

}  // namespace vq::sim
