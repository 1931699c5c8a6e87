#pragma once
// The one way a request reaches the car, whichever adapter carries it. The
// ELM327 dialogue speaks AT commands and hex text; the CAN bridge sends CAN
// frames and reads them back as frames. Callers above adapter/ never see
// either: they bring the adapter up, pick the CAN bus, aim at an identifier
// and send service bytes.
//
// Failures keep the kinds of the exchange (exchange.h) and of the bridge
// (can_bridge.h): an exchange that ends without an answer is
// FailureKind::no_answer; everything else is the adapter's or the link's.
#include <cstdint>
#include <optional>
#include <vector>

#include "adapter/framing.h"
#include "base/result.h"
#include "transport/adapter_catalog.h"
#include "transport/adapter_link.h"
#include "transport/iso15765.h"

namespace vq {

// One OBD request: its bytes (service, then PID or InfoType ...) and how many
// ECUs will answer it, when that is known beforehand (0: not known). An
// ELM327 that takes the number returns as soon as that many answers are in.
struct ObdRequest {
    std::vector<std::uint8_t> bytes;
    std::size_t expected_answers = 0;
    // An ECU may answer "response pending" first and the answer later (UDS
    // ReadDTCInformation, the clear): an ELM327 listens as long as it can
    // after each frame for this request.
    bool may_answer_late = false;
};

// A CAN bus set-up: identifier width and bit rate.
struct CanBus {
    CanIdWidth width = CanIdWidth::bits11;
    std::uint32_t bitrate = iso15765::REGULATED_BITRATE;  // bit/s
};

// How the bring-up restarts the adapter: a full reset ("AT Z"), the warm
// start that some adapters that drop their link on "AT Z" survive ("AT WS"),
// or the defaults alone ("AT D").
enum class AdapterReset { full, warm_start, defaults };

class VehicleDialogue {
public:
    virtual ~VehicleDialogue() = default;

    // After the link opens: the adapter restarted as `reset` says and set up
    // for the candidate protocol, headers on; the link's protocol label names
    // the bus set-up.
    [[nodiscard]] virtual Status bring_up(AdapterLink& link, const ProtocolDescriptor& protocol,
                                          AdapterReset reset) const = 0;

    // The bus and its functional identifier. Refused before anything is sent:
    //   "Unsupported regulated OBD CAN bitrate: <bitrate>"   anything but 500000
    [[nodiscard]] virtual Status select_can_bus(AdapterLink& link, const CanBus& bus) const = 0;

    // Requests from now on go to `target`; the link's header changes only
    // when the adapter took it. Aiming where the link already points sends
    // nothing.
    [[nodiscard]] virtual Status aim(AdapterLink& link, CanId target) const = 0;

    [[nodiscard]] virtual Result<AdapterResponse> request(AdapterLink& link,
                                                          const ObdRequest& request,
                                                          Millis timeout) const = 0;

    // The supply voltage the adapter measures itself, in volts; nothing when
    // it has no such measurement.
    [[nodiscard]] virtual Result<std::optional<double>> adapter_voltage(
        AdapterLink& link) const = 0;

    // How the frames of this adapter's answers carry their control bytes.
    virtual ControlBytes control_bytes() const = 0;
};

// The refusal every CAN bus set-up shares: a regulated OBD bus runs at 500 kbit/s.
[[nodiscard]] Status check_regulated_bitrate(const CanBus& bus);

// The dialogue of the link's adapter kind.
const VehicleDialogue& dialogue_for(const AdapterLink& link);

}  // namespace vq
