#pragma once
// The car's CAN bus as an adapter sees it: a request frame goes out, the ECUs
// that the identifier addresses answer with ISO 15765-2 frames at their own
// pace, and the tester's flow control releases the consecutive frames.
#include <cstdint>
#include <vector>

#include "sim/vehicle.h"

namespace vq::sim {

inline constexpr std::uint32_t FUNCTIONAL_ID_11 = 0x7DF;
inline constexpr std::uint32_t FUNCTIONAL_ID_29 = 0x18DB33F1;

struct CanFrame {
    std::uint32_t id = 0;
    bool extended = false;  // 29-bit identifier
    std::vector<std::uint8_t> data;
};

struct BusFrame {
    Micros at{0};  // after the request left the adapter
    CanFrame frame;
    std::size_t ecu = 0;
    bool ends_message = false;  // last frame of an ECU's answer
};

struct CanSetup {
    std::uint32_t bitrate = 500000;
    // The tester answers first frames with "30 00 00" at once; without it the
    // ECU sends its first frame only and gives up.
    bool flow_control = true;
    // Lets the ECUs' multi-frame answers overlap, so their frames alternate.
    bool interleave = false;
};

struct CanExchange {
    // False when no node acknowledged the request: a bit-rate mismatch or no
    // CAN bus at all. Frames that reach the ECUs are acknowledged whether or
    // not anyone answers them.
    bool acknowledged = false;
    std::vector<BusFrame> frames;  // in bus order
};

CanExchange can_exchange(SimulatedCar& car, MonoTime now, const CanSetup& setup,
                         const CanFrame& request);

// Time one frame occupies the bus at `bitrate` (about 230 us at 500 kbit/s).
Micros frame_time(std::uint32_t bitrate);

}  // namespace vq::sim
