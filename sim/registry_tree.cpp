/*
 * Provides a registry tree in memory and a view that merges two trees. A MemoryRegistryKey is a
 * handle on a shared node, so copies, keys returned by add and keys from open_subkey all see later
 * changes. overlay_registry joins two keys, and the merged view calls it again for a subkey found
 * in both, so merging happens level by level as keys are opened.
 */
#include "sim/registry_tree.h"

#include <algorithm>

#include "base/text.h"

namespace vq::sim {

MemoryRegistryKey MemoryRegistryKey::add(std::string_view path) {
    std::shared_ptr<Node> node = node_;
    for (const auto part : text::split(path, '\\')) {
        auto& children = node->children;
        auto found = std::find_if(children.begin(), children.end(),
                                  [&](const auto& c) { return text::iequals(c.first, part); });
        if (found == children.end()) {
            children.emplace_back(std::string(part), std::make_shared<Node>());
            // Adding an element may move the vector's storage, so the old iterator cannot be used
            // any more.
            found = children.end() - 1;
        }
        node = found->second;
    }
    return MemoryRegistryKey(node);
}

void MemoryRegistryKey::set(std::string name, std::string value) {
    node_->values[std::move(name)] = std::move(value);
}

// Names come in the order they were added and in their first spelling.
Result<std::vector<std::string>> MemoryRegistryKey::subkey_names() const {
    std::vector<std::string> names;
    for (const auto& [name, child] : node_->children) names.push_back(name);
    return names;
}

// Looks one level down only; a path with backslashes finds nothing, since add splits paths into
// single names.
Result<std::unique_ptr<RegistryKey>> MemoryRegistryKey::open_subkey(std::string_view name) const {
    for (const auto& [child_name, child] : node_->children)
        if (text::iequals(child_name, name))
            return std::unique_ptr<RegistryKey>(new MemoryRegistryKey(child));
    return fail(FailureKind::device, "The system cannot find the file specified.");
}

Result<std::string> MemoryRegistryKey::string_value(std::string_view name) const {
    for (const auto& [value_name, value] : node_->values)
        if (text::iequals(value_name, name)) return value;
    return fail(FailureKind::device, "The system cannot find the file specified.");
}

namespace {

class OverlayKey final : public RegistryKey {
public:
    OverlayKey(std::unique_ptr<RegistryKey> top, std::unique_ptr<RegistryKey> below)
        : top_(std::move(top)), below_(std::move(below)) {}

    Result<std::vector<std::string>> subkey_names() const override {
        auto names = top_->subkey_names();
        if (!names) return names;
        auto more = below_->subkey_names();
        if (!more) return names;  // the simulated part stays usable on its own
        for (const auto& name : *more) {
            const bool seen = std::any_of(names->begin(), names->end(),
                                          [&](const auto& n) { return text::iequals(n, name); });
            if (!seen) names->push_back(name);
        }
        return names;
    }

    Result<std::unique_ptr<RegistryKey>> open_subkey(std::string_view name) const override {
        auto upper = top_->open_subkey(name);
        // If A holds X in the top tree and Y in the lower one, opening A gives a merged key that
        // lists X, then Y. A subkey found on one side only is returned as it is, and if both fail
        // the lower error is reported.
        auto lower = below_->open_subkey(name);
        if (upper && lower) return overlay_registry(std::move(*upper), std::move(*lower));
        if (upper) return upper;
        return lower;
    }

    Result<std::string> string_value(std::string_view name) const override {
        auto value = top_->string_value(name);
        if (value) return value;
        return below_->string_value(name);
    }

private:
    std::unique_ptr<RegistryKey> top_;
    std::unique_ptr<RegistryKey> below_;
};

}  // namespace

std::unique_ptr<RegistryKey> overlay_registry(std::unique_ptr<RegistryKey> top,
                                              std::unique_ptr<RegistryKey> below) {
    // Without a lower tree no merged view is needed. top must not be null, since OverlayKey uses
    // it unchecked.
    if (!below) return top;
    return std::make_unique<OverlayKey>(std::move(top), std::move(below));
}

}  // namespace vq::sim
