#pragma once
// Registry views for demo mode: a small in-memory tree, and a view that lays
// one tree over another (the simulated devices first, the machine's own paired
// devices after them).
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "transport/device_provider.h"

namespace vq::sim {

class MemoryRegistryKey final : public RegistryKey {
public:
    MemoryRegistryKey() : node_(std::make_shared<Node>()) {}

    // Adds (or finds) the subkey path "a\b\c" below this key and returns it.
    MemoryRegistryKey add(std::string_view path);
    void set(std::string name, std::string value);

    Result<std::vector<std::string>> subkey_names() const override;
    Result<std::unique_ptr<RegistryKey>> open_subkey(std::string_view name) const override;
    Result<std::string> string_value(std::string_view name) const override;

private:
    struct Node {
        std::vector<std::pair<std::string, std::shared_ptr<Node>>> children;
        std::map<std::string, std::string> values;
    };
    explicit MemoryRegistryKey(std::shared_ptr<Node> node) : node_(std::move(node)) {}
    std::shared_ptr<Node> node_;
};

// Subkeys and values of `top` come first; `below` fills in what `top` lacks.
// Keys present in both are merged again one level down. Names compare without
// regard to letter case, as registry names do.
std::unique_ptr<RegistryKey> overlay_registry(std::unique_ptr<RegistryKey> top,
                                              std::unique_ptr<RegistryKey> below);

}  // namespace vq::sim
