#pragma once
// Test doubles for the device seams: a provider with a scripted port list,
// registry tree and open results, and a stream that only says where it came
// from. For tests only.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "transport/device_provider.h"
#include "transport/registry_tree.h"

namespace vq::testing {

class LabelledStream final : public ByteStream {
public:
    explicit LabelledStream(std::string origin) : origin(std::move(origin)) {}
    ReadResult read(char*, std::size_t) override { return {}; }  // timed out
    Status write_all(std::string_view) override { return {}; }
    Status flush() override { return {}; }
    Status set_timeout(Millis timeout) override {
        timeout_ = timeout;
        return {};
    }
    Millis timeout() const override { return timeout_; }

    std::string origin;

private:
    Millis timeout_{240};
};

// A registry key that cannot open the subkeys or read the values named in
// `unreadable`, as keys without access rights behave.
class GuardedRegistryKey final : public RegistryKey {
public:
    GuardedRegistryKey(std::unique_ptr<RegistryKey> inner,
                       std::shared_ptr<const std::set<std::string>> unreadable)
        : inner_(std::move(inner)), unreadable_(std::move(unreadable)) {}

    Result<std::vector<std::string>> subkey_names() const override {
        return inner_->subkey_names();
    }
    Result<std::unique_ptr<RegistryKey>> open_subkey(std::string_view name) const override {
        if (unreadable_->contains(std::string(name)))
            return fail(FailureKind::device, "Access is denied.");
        auto key = inner_->open_subkey(name);
        if (!key) return key;
        return std::unique_ptr<RegistryKey>(
            std::make_unique<GuardedRegistryKey>(std::move(*key), unreadable_));
    }
    Result<std::string> string_value(std::string_view name) const override {
        if (unreadable_->contains(std::string(name)))
            return fail(FailureKind::device, "Access is denied.");
        return inner_->string_value(name);
    }

private:
    std::unique_ptr<RegistryKey> inner_;
    std::shared_ptr<const std::set<std::string>> unreadable_;
};

class FakeDeviceProvider final : public DeviceProvider {
public:
    Result<std::vector<SerialPortInfo>> ports = std::vector<SerialPortInfo>{};
    // The Bluetooth enumerator; a failure text makes opening it fail.
    Result<std::shared_ptr<RegistryNode>> bluetooth = std::make_shared<RegistryNode>();
    // Key and value names below the enumerator that cannot be opened or read.
    std::set<std::string> unreadable;
    std::string serial_failure;  // non-empty: every serial open fails with it
    std::string tcp_failure;

    int list_calls = 0;
    std::vector<std::pair<std::string, std::uint32_t>> serial_opens;
    std::vector<std::string> tcp_opens;

    Result<std::vector<SerialPortInfo>> list_serial_ports() override {
        ++list_calls;
        return ports;
    }
    Result<std::unique_ptr<ByteStream>> open_serial(const std::string& name,
                                                    std::uint32_t baud) override {
        serial_opens.emplace_back(name, baud);
        if (!serial_failure.empty()) return fail(FailureKind::device, serial_failure);
        return std::unique_ptr<ByteStream>(std::make_unique<LabelledStream>("serial " + name));
    }
    Result<std::unique_ptr<RegistryKey>> open_bluetooth_enumerator() override {
        if (!bluetooth) return fail(bluetooth.error());
        return std::unique_ptr<RegistryKey>(std::make_unique<GuardedRegistryKey>(
            std::make_unique<MemoryRegistryKey>(*bluetooth),
            std::make_shared<const std::set<std::string>>(unreadable)));
    }
    Result<std::unique_ptr<ByteStream>> open_tcp(const std::string& target) override {
        tcp_opens.push_back(target);
        if (!tcp_failure.empty()) return fail(FailureKind::device, tcp_failure);
        return std::unique_ptr<ByteStream>(std::make_unique<LabelledStream>("tcp " + target));
    }
};

inline SerialPortInfo usb_port(std::string name, std::uint16_t vendor, std::uint16_t product,
                               std::optional<std::string> product_text = std::nullopt) {
    SerialPortInfo port;
    port.name = std::move(name);
    port.type = PortType::usb;
    port.usb.vendor_id = vendor;
    port.usb.product_id = product;
    port.usb.product = std::move(product_text);
    return port;
}

inline SerialPortInfo typed_port(std::string name, PortType type) {
    SerialPortInfo port;
    port.name = std::move(name);
    port.type = type;
    return port;
}

}  // namespace vq::testing
