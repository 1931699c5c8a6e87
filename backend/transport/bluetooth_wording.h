#pragma once
// The words of the paired-Bluetooth search that name the operating system:
// its settings, its services, and how it names a Serial Port Profile port.
// Each system has its own file (bluetooth_wording_windows.cpp,
// bluetooth_wording_linux.cpp); the sentences around them are shared.
#include <string_view>

namespace vq {

namespace bluetooth_wording {

// + the registry view's error
extern const std::string_view DEVICES_UNAVAILABLE;
// + the registry view's error
extern const std::string_view SERVICES_UNAVAILABLE;
// Ends "Paired Bluetooth device '<candidate>' was not found. "
extern const std::string_view PAIR_HINT;
// + candidate + "'."
extern const std::string_view NO_ENDPOINT;

}  // namespace bluetooth_wording

// What a Serial Port Profile endpoint's PortName starts with (compared in
// upper case).
extern const std::string_view BLUETOOTH_SERIAL_PORT_PREFIX;

}  // namespace vq
