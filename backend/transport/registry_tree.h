#pragma once
// A registry view held in memory: built by the Linux Bluetooth provider from
// what the system stores, and by tests and the simulator to stand for the
// Windows registry. Names of keys and values are looked up ignoring ASCII
// case, as the Windows registry does; subkeys keep the order they were added.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transport/device_provider.h"

namespace vq {

struct RegistryNode {
    std::vector<std::pair<std::string, std::shared_ptr<RegistryNode>>> subkeys;
    std::vector<std::pair<std::string, std::string>> values;

    // The subkey `name`, added at the end when it is not there yet.
    RegistryNode& subkey(std::string_view name);
    void set_value(std::string_view name, std::string value);
};

class MemoryRegistryKey final : public RegistryKey {
public:
    explicit MemoryRegistryKey(std::shared_ptr<const RegistryNode> node) : node_(std::move(node)) {}

    Result<std::vector<std::string>> subkey_names() const override;
    Result<std::unique_ptr<RegistryKey>> open_subkey(std::string_view name) const override;
    Result<std::string> string_value(std::string_view name) const override;

private:
    std::shared_ptr<const RegistryNode> node_;
};

}  // namespace vq
