/*
 * Gives the connect tests simulated adapters that behave like exclusive ports. Each successful
 * open wraps an in-process ELM327 or bridge in a stream that holds the port's name until it is
 * destroyed. The names in use sit in a set shared by the provider and its streams, so opening one
 * twice fails as busy.
 */
#include "session/connect_test_support.h"

namespace vq::testing {
namespace {

// Forwards to the simulated stream and frees the port name when dropped.
class ExclusiveStream final : public ByteStream {
public:
    // `closed` points at the provider's own counter, so the provider must outlive the stream; the
    // set of names is shared and needs no such care.
    ExclusiveStream(std::unique_ptr<ByteStream> inner, std::string name,
                    std::shared_ptr<std::set<std::string>> busy, int* closed)
        : inner_(std::move(inner)),
          name_(std::move(name)),
          busy_(std::move(busy)),
          closed_(closed) {}
    ~ExclusiveStream() override {
        busy_->erase(name_);
        ++*closed_;
    }
    ReadResult read(char* buffer, std::size_t capacity) override {
        return inner_->read(buffer, capacity);
    }
    Status write_all(std::string_view bytes) override { return inner_->write_all(bytes); }
    Status flush() override { return inner_->flush(); }
    Status set_timeout(Millis timeout) override { return inner_->set_timeout(timeout); }
    Millis timeout() const override { return inner_->timeout(); }

private:
    std::unique_ptr<ByteStream> inner_;
    std::string name_;
    std::shared_ptr<std::set<std::string>> busy_;
    int* closed_;
};

}  // namespace

Result<std::vector<SerialPortInfo>> SimDevices::list_serial_ports() {
    SerialPortInfo port;
    port.name = "/dev/ttyUSB0";
    port.type = PortType::usb;
    port.usb.product = "OBD-II ELM327";
    return std::vector<SerialPortInfo>{port};
}

Result<std::unique_ptr<ByteStream>> SimDevices::open_serial(const std::string& name,
                                                            std::uint32_t) {
    // The baud is ignored, so a simulated adapter answers at the first rate tried.
    return open(name, false);
}

Result<std::unique_ptr<RegistryKey>> SimDevices::open_bluetooth_enumerator() {
    return fail(FailureKind::device, "No such file or directory");
}

Result<std::unique_ptr<ByteStream>> SimDevices::open_tcp(const std::string& target) {
    return open(target, !tcp_elm327);
}

Result<std::unique_ptr<ByteStream>> SimDevices::open(const std::string& name, bool bridge) {
    if (busy_->contains(name)) return fail(FailureKind::device, "Device or resource busy");
    auto handle = bridge ? sim::open_in_process_bridge(clock_, config_)
                         : sim::open_in_process_elm327(clock_, config_);
    if (!handle) return std::unexpected(handle.error());
    // The name is taken only once the simulator has opened; a failed open leaves it free for the
    // next attempt.
    busy_->insert(name);
    opened.push_back(name);
    // The transcript is kept here so that tests can still read the commands after the stream is
    // gone.
    transcripts.push_back(handle->transcript);
    return std::unique_ptr<ByteStream>(
        std::make_unique<ExclusiveStream>(std::move(handle->stream), name, busy_, &closed));
}

}  // namespace vq::testing
