#pragma once
// The Windows registry as a RegistryKey, read only (windows_registry.cpp,
// Windows builds only). Keys are closed when their RegistryKey is dropped.
#include <memory>
#include <string_view>

#include "base/result.h"
#include "transport/device_provider.h"

namespace vq {

inline constexpr std::string_view BLUETOOTH_ENUMERATOR_KEY =
    "SYSTEM\\CurrentControlSet\\Enum\\BTHENUM";

// A key below HKEY_LOCAL_MACHINE; the failure text is the system's.
[[nodiscard]] Result<std::unique_ptr<RegistryKey>> open_local_machine_key(std::string_view path);

}  // namespace vq
