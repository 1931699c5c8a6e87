#pragma once

namespace vq {

// Which dialogue an adapter speaks: the ELM327 AT commands (serial, Bluetooth
// or TCP), or the PiCAN2 CAN bridge's line protocol, onto which the exchange
// maps the ELM327 dialogue.
enum class AdapterKind {
    elm327,
    pican2,
};

}  // namespace vq
