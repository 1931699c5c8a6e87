#pragma once
// The paired Bluetooth devices of a Linux machine, laid out as the Windows
// Bluetooth enumerator so that one lookup serves both systems:
//   Dev_<ADDRESS>/<adapter address>          FriendlyName = the device's alias or name
//   {00001101-...}_RFCOMM/<ADDRESS>_rfcommN/Device Parameters   PortName = /dev/rfcommN
// Device names come from BlueZ's storage (<adapter>/<device>/info). Serial
// endpoints are the bound rfcomm ttys; the kernel shows each one's remote
// address in sysfs, and rfcomm.conf fills in where it does not.
//
// Reading fails only when the machine shows no Bluetooth at all: BlueZ's
// storage cannot be read and no rfcomm endpoint is bound. The text is the
// storage's error.
#include <filesystem>
#include <memory>

#include "base/result.h"
#include "transport/registry_tree.h"

namespace vq {

struct BluezPaths {
    std::filesystem::path storage_root = "/var/lib/bluetooth";
    std::filesystem::path sysfs_root = "/sys";
    std::filesystem::path rfcomm_config = "/etc/bluetooth/rfcomm.conf";
};

inline constexpr std::string_view RFCOMM_SERVICE_KEY =
    "{00001101-0000-1000-8000-00805F9B34FB}_RFCOMM";

[[nodiscard]] Result<std::shared_ptr<RegistryNode>> read_bluez_registry(const BluezPaths& paths);

}  // namespace vq
