/*
 * Works out which frames a request draws from the simulated car and when each one appears, without
 * waiting for any time to pass. can_exchange first filters by bus kind, bit rate, identifier width
 * and address, then asks the car for its answers, cuts them into ISO-TP frames and gives each a
 * time offset from the request. Answers are laid out ECU by ECU and sorted by time at the end.
 */
#include "sim/can_bus.h"

#include <algorithm>
#include <optional>

#include "sim/isotp.h"

namespace vq::sim {

namespace {

using namespace std::chrono_literals;

// Consecutive frames follow the flow control with separation time 0: the
// ECU needs a moment to react, then sends back to back.
constexpr Micros FLOW_CONTROL_REACTION{600};
constexpr Micros CF_GAP{900};
// With the interleave knob the second ECU starts while the first is mid-answer.
constexpr Micros INTERLEAVE_OFFSET{300};
// Longer than the offset between ECUs, so frames alternate: at 500 kbit/s, if ECU 0 starts at 8000
// us its frames fall at 8000, 8830 and 10230, and those of ECU 1 at 8300, 9130 and 10530.
constexpr Micros INTERLEAVE_CF_GAP{1400};

}  // namespace

// At 250000 bit/s this gives 460 us. A rate of 0 counts as 1, which avoids a division by zero, and
// very high rates still yield 1 us.
Micros frame_time(std::uint32_t bitrate) {
    // About 115 bits for a standard frame of 8 bytes including stuffing.
    return Micros(std::max<std::uint32_t>(1, 115'000'000u / std::max<std::uint32_t>(bitrate, 1)));
}

CanExchange can_exchange(SimulatedCar& car, MonoTime now, const CanSetup& setup,
                         const CanFrame& request) {
    CanExchange out;
    const BusSpec& bus = car.bus();
    if (bus.kind != BusKind::can || bus.bitrate != setup.bitrate) return out;
    out.acknowledged = true;
    // Comes after acknowledged is set: a frame of the wrong width at the right rate is
    // acknowledged but gets no answer.
    if (request.extended != bus.extended_ids) return out;
    const auto message = isotp::single_frame_payload(request.data);
    if (!message) return out;

    const std::uint32_t functional = bus.extended_ids ? FUNCTIONAL_ID_29 : FUNCTIONAL_ID_11;
    const std::uint32_t id_mask = bus.extended_ids ? 0x1FFFFFFF : 0x7FF;
    const std::uint32_t id = request.id & id_mask;
    std::vector<std::size_t> targets;
    for (std::size_t i = 0; i < car.ecu_count(); ++i)
        if (id == functional || id == car.request_id(i)) targets.push_back(i);
    if (targets.empty()) return out;
    const Addressing addressing = id == functional ? Addressing::functional : Addressing::physical;

    const Micros slot = frame_time(setup.bitrate);
    Micros bus_free{0};
    std::optional<Micros> first_start;
    for (EcuAnswer& answer : car.request(now, targets, addressing, *message)) {
        Micros start = car.response_delay(answer.ecu);
        if (setup.interleave) {
            if (!first_start) first_start = start;
            start = *first_start + INTERLEAVE_OFFSET * long(answer.ecu);
        } else {
            // Without interleaving, an ECU that is ready early waits until the previous answer has
            // left the bus.
            start = std::max(start, bus_free);
        }
        const Micros gap = setup.interleave ? INTERLEAVE_CF_GAP : CF_GAP;
        Micros at = start;
        // A late answer (after "response pending") leaves the bus free meanwhile.
        Micros answer_end = start;
        for (std::size_t m = 0; m < answer.messages.size(); ++m) {
            auto& content = answer.messages[m];
            // Only the last of several messages can be late; a lone message keeps the normal
            // delay.
            const bool late = answer.last_after && m > 0 && m + 1 == answer.messages.size();
            if (late) at = std::max(at, start + *answer.last_after);
            auto frames = isotp::segment(content, car.padding(answer.ecu));
            // Taken before the cut below, so a first frame left alone without flow control is not
            // marked as the end of its message.
            const std::size_t complete = frames.size();
            if (!setup.flow_control) frames.resize(1);
            for (std::size_t i = 0; i < frames.size(); ++i) {
                // With a slot of 230 us and no interleaving, three frames go out at 0, 830 and
                // 1730 us from the start.
                if (i == 1) at += FLOW_CONTROL_REACTION;
                out.frames.push_back(
                    {at,
                     {car.response_id(answer.ecu), bus.extended_ids, std::move(frames[i])},
                     answer.ecu,
                     i + 1 == complete});
                at += i == 0 ? slot : gap;
            }
            if (!late) answer_end = at;
        }
        bus_free = answer_end + slot;
    }
    // Interleaved and late answers are appended out of time order. The stable sort keeps frames
    // with equal times in the order they were added.
    std::stable_sort(out.frames.begin(), out.frames.end(),
                     [](const BusFrame& a, const BusFrame& b) { return a.at < b.at; });
    return out;
}

}  // namespace vq::sim
