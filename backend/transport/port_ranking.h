#pragma once
// Automatic serial port choice: every listed port is scored by keywords that
// hint at an OBD adapter, best first. Nothing is dropped here; the connect
// decides how many of the ranked ports it tries.
#include <string>
#include <string_view>
#include <vector>

#include "transport/device_provider.h"

namespace vq {

// The port name, a blank, and the port's type written out, lower-cased. USB
// ports carry "usb", their ids in decimal and whichever identity texts the
// system gave; Bluetooth ports carry "bluetooth"; PCI and unknown ports
// carry neither word.
std::string port_ranking_text(const SerialPortInfo& port);

// Keyword score of a ranking text (expects lower case).
int port_score(std::string_view ranking_text);

// Port names ordered by score, highest first; equal scores keep the listing
// order, and a name listed twice keeps only its first place.
std::vector<std::string> rank_serial_ports(const std::vector<SerialPortInfo>& ports);

}  // namespace vq
