/*
 * Keeps registry keys as a tree of nodes: subkey and set_value build it, and MemoryRegistryKey
 * reads it through shared pointers. Lookups scan the vectors in order, so the first match wins. A
 * missing key or value comes back as a failure that names it.
 */
#include "transport/registry_tree.h"

#include "base/text.h"

namespace vq {

RegistryNode& RegistryNode::subkey(std::string_view name) {
    for (auto& [key_name, node] : subkeys)
        if (text::iequals(key_name, name)) return *node;
    // The node has its own heap allocation, so the returned reference stays valid when subkeys
    // grows.
    return *subkeys.emplace_back(std::string(name), std::make_shared<RegistryNode>()).second;
}

void RegistryNode::set_value(std::string_view name, std::string value) {
    for (auto& [value_name, stored] : values) {
        if (text::iequals(value_name, name)) {
            // The name keeps the spelling it was first stored with.
            stored = std::move(value);
            return;
        }
    }
    values.emplace_back(std::string(name), std::move(value));
}

Result<std::vector<std::string>> MemoryRegistryKey::subkey_names() const {
    std::vector<std::string> names;
    names.reserve(node_->subkeys.size());
    for (const auto& [name, node] : node_->subkeys) names.push_back(name);
    return names;
}

Result<std::unique_ptr<RegistryKey>> MemoryRegistryKey::open_subkey(std::string_view name) const {
    // The opened key shares ownership of its node, so it can outlive this one.
    for (const auto& [key_name, node] : node_->subkeys)
        if (text::iequals(key_name, name))
            return std::unique_ptr<RegistryKey>(std::make_unique<MemoryRegistryKey>(node));
    return fail(FailureKind::device, "no registry key " + std::string(name));
}

Result<std::string> MemoryRegistryKey::string_value(std::string_view name) const {
    for (const auto& [value_name, value] : node_->values)
        if (text::iequals(value_name, name)) return value;
    return fail(FailureKind::device, "no registry value " + std::string(name));
}

}  // namespace vq
