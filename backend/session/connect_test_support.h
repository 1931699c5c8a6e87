#pragma once
// Devices for connect tests: every serial port and TCP target opens a fresh
// simulated adapter on the test's clock, ports are taken exclusively as real
// serial ports are, and each link's transcript stays readable.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "transport/device_provider.h"

namespace vq::testing {

class SimDevices final : public DeviceProvider {
public:
    SimDevices(Clock& clock, sim::SimConfig config) : clock_(clock), config_(std::move(config)) {}

    std::vector<std::shared_ptr<sim::Transcript>> transcripts;
    std::vector<std::string> opened;  // names and targets, in order
    int closed = 0;
    // TCP targets are CAN bridges unless this says they are ELM327s (Wi-Fi clones).
    bool tcp_elm327 = false;

    Result<std::vector<SerialPortInfo>> list_serial_ports() override;
    Result<std::unique_ptr<ByteStream>> open_serial(const std::string& name,
                                                    std::uint32_t baud) override;
    Result<std::unique_ptr<RegistryKey>> open_bluetooth_enumerator() override;
    Result<std::unique_ptr<ByteStream>> open_tcp(const std::string& target) override;

private:
    Result<std::unique_ptr<ByteStream>> open(const std::string& name, bool bridge);

    Clock& clock_;
    sim::SimConfig config_;
    std::shared_ptr<std::set<std::string>> busy_ = std::make_shared<std::set<std::string>>();
};

}  // namespace vq::testing
