#pragma once
// Demo mode: the machine's devices plus simulated ones, so that every default
// choice of the page connects to a simulated car on a machine with no adapter.
//
// - a USB serial ELM327 listed first among the serial ports;
// - paired Bluetooth devices "OBDII" (ELM327) and "Velquist" (CAN bridge),
//   whose Serial Port Profile endpoints are simulated ports ("/dev/rfcomm-sim*"
//   on Linux, "COM-SIM*" on Windows);
// - the CAN bridge's three default TCP targets, answered in-process. Those
//   target texts never reach the real provider: no packet leaves the process.
//
// Everything else goes to the real provider. All simulated devices talk to one
// car; every open gets a freshly powered adapter.
#include <memory>
#include <optional>
#include <string>

#include "sim/garage.h"
#include "transport/device_provider.h"

namespace vq::sim {

class DemoDeviceProvider final : public DeviceProvider {
public:
    // Named as the system names its ports, so that the Bluetooth search
    // finds the endpoints (demo_port_names_<system>.cpp).
    static const char* const USB_PORT;
    static const char* const BLUETOOTH_ELM327_PORT;
    static const char* const BLUETOOTH_BRIDGE_PORT;
    static constexpr const char* BLUETOOTH_ELM327_NAME = "OBDII";
    static constexpr const char* BLUETOOTH_BRIDGE_NAME = "Velquist";
    static constexpr const char* BLUETOOTH_ELM327_ADDRESS = "025651000001";
    static constexpr const char* BLUETOOTH_BRIDGE_ADDRESS = "025651000002";

    // `clock` drives the simulated adapters: the real clock in demo mode.
    DemoDeviceProvider(DeviceProvider& real, Clock& clock, SimConfig config = {});

    Result<std::vector<SerialPortInfo>> list_serial_ports() override;
    Result<std::unique_ptr<ByteStream>> open_serial(const std::string& name,
                                                    std::uint32_t baud) override;
    Result<std::unique_ptr<RegistryKey>> open_bluetooth_enumerator() override;
    Result<std::unique_ptr<ByteStream>> open_tcp(const std::string& target) override;

    // The simulated car (null when the configuration was refused).
    std::shared_ptr<SimulatedCar> car() const;
    // The bridge targets answered in-process.
    static bool is_simulated_tcp_target(std::string_view target);

private:
    Result<std::unique_ptr<ByteStream>> open_simulated(AdapterKind kind);

    DeviceProvider& real_;
    Clock& clock_;
    Result<Garage> garage_;
};

}  // namespace vq::sim
