/*
 * Puts simulated adapters in front of a real device provider and decides for each request which of
 * the two serves it. Port names and TCP targets that belong to the simulation are opened
 * in-process through open_simulated; other names are passed on unchanged. Port lists and the
 * Bluetooth registry tree are merged, with the simulated entries first. All simulated opens draw
 * on the one garage_ created in the constructor, so they share its car.
 */
#include "sim/demo_device_provider.h"

#include <algorithm>

#include "sim/registry_tree.h"
#include "transport/connection_profile.h"

namespace vq::sim {

namespace {

// The Serial Port Profile service class, as the Bluetooth enumerator names it.
constexpr const char* SPP_SERVICE_KEY = "{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&5651";

SerialPortInfo simulated_usb_port() {
    SerialPortInfo port;
    port.name = DemoDeviceProvider::USB_PORT;
    port.type = PortType::usb;
    // pid.codes test identifiers: no real product claims them.
    port.usb.vendor_id = 0x1209;
    port.usb.product_id = 0x0001;
    port.usb.serial_number = "VQSIM0001";
    port.usb.manufacturer = "Velquist Simulator";
    port.usb.product = "Simulated ELM327 OBD-II USB adapter";
    return port;
}

SerialPortInfo simulated_bluetooth_port(const char* name) {
    SerialPortInfo port;
    port.name = name;
    port.type = PortType::bluetooth;
    return port;
}

// Imitates the registry layout a Bluetooth search walks. Each device gets two entries: one under
// "Dev_" plus the address holds the friendly name, the other under the service class holds the
// port name. The address appears in both paths and is the only link between them, so it must be
// spelled the same in each. The first device, for example, is found under "Dev_025651000001".
std::unique_ptr<RegistryKey> simulated_bluetooth_tree() {
    MemoryRegistryKey root;
    auto add_device = [&](std::string_view address, std::string_view name, std::string_view port,
                          std::string_view instance) {
        const std::string device = "Dev_" + std::string(address);
        root.add(device + "\\7&" + std::string(instance) + "&0&BluetoothDevice_" +
                 std::string(address))
            .set("FriendlyName", std::string(name));
        root.add(std::string(SPP_SERVICE_KEY) + "\\8&" + std::string(instance) + "&0&" +
                 std::string(address) + "_C00000000\\Device Parameters")
            .set("PortName", std::string(port));
    };
    add_device(DemoDeviceProvider::BLUETOOTH_ELM327_ADDRESS,
               DemoDeviceProvider::BLUETOOTH_ELM327_NAME, DemoDeviceProvider::BLUETOOTH_ELM327_PORT,
               "5651a001");
    add_device(DemoDeviceProvider::BLUETOOTH_BRIDGE_ADDRESS,
               DemoDeviceProvider::BLUETOOTH_BRIDGE_NAME, DemoDeviceProvider::BLUETOOTH_BRIDGE_PORT,
               "5651a002");
    return std::make_unique<MemoryRegistryKey>(root);
}

}  // namespace

// The provider and the clock are kept as references and must outlive this object. A refused
// configuration does not stop construction: the error stays in garage_ and surfaces when a
// simulated device is opened.
DemoDeviceProvider::DemoDeviceProvider(DeviceProvider& real, Clock& clock, SimConfig config)
    : real_(real), clock_(clock), garage_(Garage::open(clock.now(), config)) {}

std::shared_ptr<SimulatedCar> DemoDeviceProvider::car() const {
    return garage_ ? garage_->car() : nullptr;
}

// Compares the whole text, so another spelling of the same address counts as a real target.
bool DemoDeviceProvider::is_simulated_tcp_target(std::string_view target) {
    // Every default target of the bridge, so that an automatic port never leaves the machine.
    return std::ranges::find(PICAN2_TCP_TARGETS, target) != PICAN2_TCP_TARGETS.end();
}

// A failed real listing is dropped, not reported, so callers get a list either way.
Result<std::vector<SerialPortInfo>> DemoDeviceProvider::list_serial_ports() {
    std::vector<SerialPortInfo> ports{simulated_usb_port(),
                                      simulated_bluetooth_port(BLUETOOTH_ELM327_PORT),
                                      simulated_bluetooth_port(BLUETOOTH_BRIDGE_PORT)};
    // A machine without a serial subsystem still has the demo ports.
    if (auto real = real_.list_serial_ports())
        ports.insert(ports.end(), real->begin(), real->end());
    return ports;
}

Result<std::unique_ptr<ByteStream>> DemoDeviceProvider::open_serial(const std::string& name,
                                                                    std::uint32_t baud) {
    // Simulated adapters talk at whatever speed is asked for.
    if (name == USB_PORT || name == BLUETOOTH_ELM327_PORT)
        return open_simulated(AdapterKind::elm327);
    // The Bluetooth bridge port speaks the line protocol of the CAN bridge, unlike the two ELM327
    // ports above.
    if (name == BLUETOOTH_BRIDGE_PORT) return open_simulated(AdapterKind::bridge);
    return real_.open_serial(name, baud);
}

Result<std::unique_ptr<RegistryKey>> DemoDeviceProvider::open_bluetooth_enumerator() {
    auto real = real_.open_bluetooth_enumerator();
    // When the real enumerator fails, a null lower tree is passed and the simulated devices remain
    // visible. The simulated tree goes in as the upper one, so its values win where both trees
    // hold the same key.
    return overlay_registry(simulated_bluetooth_tree(), real ? std::move(*real) : nullptr);
}

Result<std::unique_ptr<ByteStream>> DemoDeviceProvider::open_tcp(const std::string& target) {
    if (is_simulated_tcp_target(target)) return open_simulated(AdapterKind::bridge);
    return real_.open_tcp(target);
}

Result<std::unique_ptr<ByteStream>> DemoDeviceProvider::open_simulated(AdapterKind kind) {
    // Returns the stored error instead of trying the real provider, so a simulated name never
    // reaches the machine's devices.
    if (!garage_) return fail(garage_.error().prefixed("Demo mode: "));
    // Each open gets its own transcript, while the adapter comes from the shared garage.
    return make_clocked_stream(clock_, garage_->adapter(kind, std::make_shared<Transcript>()));
}

}  // namespace vq::sim
