#pragma once
// The CAN bridge program on the Raspberry Pi, from its side of the line
// protocol: "BITRATE n" reconfigures the CAN interface and answers "OK";
// "SEND <id> <data>" puts one raw frame on the bus and prints every frame that
// comes back as "RX <id> <bytes>". The bridge runs ISO-TP flow control itself,
// so the consecutive frames of long answers are printed too. Lines end "\n".
#include <memory>
#include <string>

#include "sim/adapter_emulator.h"
#include "sim/transcript.h"
#include "sim/vehicle.h"

namespace vq::sim {

struct BridgeOptions {
    bool ok_after_send = false;  // some bridge builds acknowledge SEND with "OK"
    bool compact = false;        // "RX 7E8 064100BE3FA81300" instead of spaced bytes
    bool interleave = false;
};

class CanBridgeEmulator final : public AdapterEmulator {
public:
    CanBridgeEmulator(std::shared_ptr<SimulatedCar> car, BridgeOptions options,
                      std::shared_ptr<Transcript> transcript = nullptr);

    void receive(MonoTime now, std::string_view bytes) override;
    std::uint64_t requests() const override { return requests_; }

private:
    void on_line(MonoTime now, std::string_view line);
    void on_send(MonoTime now, std::string_view id_text, std::string_view data_text);

    std::shared_ptr<SimulatedCar> car_;
    BridgeOptions options_;
    std::shared_ptr<Transcript> transcript_;
    std::uint32_t bitrate_ = 500000;
    std::string line_;
    std::uint64_t requests_ = 0;
};

}  // namespace vq::sim
