#pragma once
// What Mode 09 tells of each ECU, read once at connect: its name (InfoType
// 0A), its calibration IDs (04) and their verification numbers (06), each
// asked only where the ECU's supported map (09 00) lists it.
//
// OBD on UDS gives the name only, as identifier F80A.
//
// Never fails: a vehicle that answers none of it (older cars)
// leaves its ECUs without an identity, and the page names them by address.
// A failed request is logged and skipped.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/framing.h"

namespace vq {

struct VehicleSession;

struct EcuName {
    std::string acronym;  // "ECM"
    std::string name;     // "EngineControl", as the ECU spells it
    std::string display;  // "Engine control (7E8)"

    bool operator==(const EcuName&) const = default;
};

struct EcuIdentity {
    std::optional<EcuName> name;
    std::vector<std::string> calibration_ids;  // "VX41CAL0007"
    std::vector<std::string> cvns;             // eight hex digits, "1A2B3C4D"

    bool operator==(const EcuIdentity&) const = default;
};

// ECU address -> what it told.
using EcuIdentities = std::map<std::string, EcuIdentity>;

// The name `address` told, if it told one.
std::optional<EcuName> ecu_name_of(const EcuIdentities& identities, std::string_view address);

// The name of an InfoType 0A record (acronym, "-", name; NUL padded), with
// the words a technician reads for it and the address: "Engine control
// (7E8)". Nothing when the record holds no text.
std::optional<EcuName> parse_ecu_name(std::string_view record, std::string_view address);

// The data items of each ECU's answer to InfoType `infotype`: CAN messages
// joined from their frames, after 49 <infotype> and the item count; the
// other buses' numbered lines (49 <infotype> <n> and four bytes) joined in
// turn.
std::map<std::string, std::vector<std::uint8_t>> infotype_data(const AdapterResponse& response,
                                                               std::uint8_t infotype,
                                                               ControlBytes control);

// Reads every ECU's identity into the session, and the calibration IDs and
// CVNs of all ECUs into its VehicleInfo texts.
void read_ecu_identities(VehicleSession& session);

}  // namespace vq
