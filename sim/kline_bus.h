#pragma once
// The car's K-line as an adapter sees it (ISO 9141-2): after the 5-baud
// initialisation, a request with the header 68 6A F1 is answered by every ECU
// with messages "48 6B <ecu> <data...> <checksum>", one data block each.
#include <cstdint>
#include <vector>

#include "sim/vehicle.h"

namespace vq::sim {

enum class KlineInit { slow_iso9141, slow_kwp, fast_kwp };

struct KlineMessage {
    Micros at{0};                     // after the request left the adapter
    std::vector<std::uint8_t> bytes;  // header, data, checksum
    std::size_t ecu = 0;
    std::size_t data_begin = 3;  // data bytes are [data_begin, size - 1)
};

// Whether an initialisation of that kind wakes the car's ECUs.
bool kline_init_succeeds(const SimulatedCar& car, KlineInit init);

// The answers to one request (header = the three header bytes the adapter sends).
std::vector<KlineMessage> kline_exchange(SimulatedCar& car, MonoTime now,
                                         const std::vector<std::uint8_t>& header,
                                         const std::vector<std::uint8_t>& data);

// The sum of all bytes, modulo 256: the ISO 9141-2 check byte.
std::uint8_t kline_checksum(const std::vector<std::uint8_t>& bytes);

}  // namespace vq::sim
