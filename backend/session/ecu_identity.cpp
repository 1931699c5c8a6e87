/*
 * Collects what each ECU tells about itself and stores it in the session by ECU address. On
 * classic OBD, read_ecu_identities asks for the supported maps first, and they decide which
 * further requests are sent; ask sends each one and infotype_data strips the answers to their data
 * bytes. Helpers then cut those bytes into items or parse them into a name. On UDS one request
 * yields names alone. A failed request is logged and counts as no answer.
 */
#include "session/ecu_identity.h"

#include <array>
#include <cctype>
#include <set>

#include "adapter/can_messages.h"
#include "adapter/vehicle_dialogue.h"
#include "adapter/j1979.h"
#include "adapter/uds_answer.h"
#include "adapter/vehicle_dialogue.h"
#include "base/log.h"
#include "base/text.h"
#include "session/vehicle_session.h"

namespace vq {
namespace {

constexpr Millis INFOTYPE_TIMEOUT{3000};
constexpr std::uint8_t INFOTYPE_SUPPORTED = 0x00;
constexpr std::uint8_t INFOTYPE_CALIBRATION_ID = 0x04;
constexpr std::uint8_t INFOTYPE_CVN = 0x06;
constexpr std::uint8_t INFOTYPE_ECU_NAME = 0x0A;
constexpr std::size_t CALIBRATION_ID_BYTES = 16;
constexpr std::size_t CVN_BYTES = 4;
constexpr std::size_t MAP_BYTES = 4;
// 49 <infotype> and, except on a CAN supported map, the item count (CAN) or
// the message number (the other buses).
constexpr std::size_t HEAD_WITH_COUNT = 3;
constexpr std::size_t HEAD_OF_CAN_MAP = 2;
constexpr char NAME_DELIMITER = '-';
// 62 F8 0A before the name.
constexpr std::size_t UDS_NAME_HEAD = 3;

// The acronym stands without an instance number: words_for strips trailing digits before
// comparing, so an entry ending in a digit would never match.
struct KnownName {
    std::string_view acronym;
    std::string_view words;
};

// The acronyms SAE J1979 gives for InfoType 0A, in a technician's words.
constexpr std::array<KnownName, 14> KNOWN_NAMES{{
    {"ECM", "Engine control"},
    {"PCM", "Powertrain control"},
    {"TCM", "Transmission control"},
    {"ABS", "Brake control"},
    {"BCM", "Body control"},
    {"CHCM", "Chassis control"},
    {"DCM", "Drivetrain control"},
    {"FICM", "Fuel injection control"},
    {"GPCM", "Glow plug control"},
    {"HPCM", "Hybrid powertrain control"},
    {"BECM", "Battery energy control"},
    {"DCDC", "DC/DC converter"},
    {"MCM", "Motor control"},
    {"RDCM", "Reductant control"},
}};

// Dropping instead of stopping at a NUL lets text after padding survive. Bytes from 0x80 up go
// whether char is signed (negative, so below 0x20) or unsigned (above 0x7E).
std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c >= 0x20 && c <= 0x7E) out.push_back(c);
    return std::string(text::trim(out));
}

// "EngineControl" -> "Engine control": words where the capitals start them.
std::string spaced_words(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // Only a capital right after a small letter starts a word, so a run of capitals stays
        // whole: "ABSControl" comes back unchanged.
        const bool starts_word = i > 0 && std::isupper(static_cast<unsigned char>(c)) &&
                                 std::islower(static_cast<unsigned char>(name[i - 1]));
        if (starts_word) out += ' ';
        out += starts_word ? char(std::tolower(static_cast<unsigned char>(c))) : c;
    }
    return out;
}

// The acronym without a trailing instance number ("ECM2" is an engine ECU too).
std::string_view acronym_stem(std::string_view acronym) {
    while (!acronym.empty() && std::isdigit(static_cast<unsigned char>(acronym.back())))
        acronym.remove_suffix(1);
    return acronym;
}

// The table wins over the ECU's own spelling: "TCM" with the name "TransCtrl" gives "Transmission
// control", not "Trans ctrl". An unknown acronym falls back to the spaced name, then to itself.
std::string words_for(const std::string& acronym, const std::string& name) {
    for (const auto& known : KNOWN_NAMES)
        if (acronym_stem(acronym) == known.acronym) return std::string(known.words);
    if (!name.empty()) return spaced_words(name);
    return acronym;
}

// The top bit of the first byte stands for InfoType 01, and the numbering runs on through 32 bits.
// The map 55 40 00 00 gives 02, 04, 06 and 08 from 55, and 0A from 40. A map under four bytes
// gives an empty set.
std::set<std::uint8_t> supported_infotypes(const std::vector<std::uint8_t>& map) {
    std::set<std::uint8_t> supported;
    if (map.size() < MAP_BYTES) return supported;
    for (unsigned bit = 0; bit < 8 * MAP_BYTES; ++bit)
        if (map[bit / 8] & (0x80 >> (bit % 8))) supported.insert(std::uint8_t(bit + 1));
    return supported;
}

bool starts_answer(const MessageBytes& message, std::uint8_t infotype) {
    return message.size() >= 2 && message[0] == j1979::VEHICLE_INFORMATION_RESPONSE &&
           message[1] == infotype;
}

std::vector<JoinedMessage> can_messages(const FrameRun& frames, std::uint8_t infotype,
                                        ControlBytes control) {
    if (control == ControlBytes::may_lead) return join_elm327_frames(frames);
    // A bridge first-frame line: the low length byte, then 49 <infotype>.
    return join_bridge_lines(frames, [infotype](const MessageBytes& line) {
        // A line that itself opens with 49 is not taken as a first frame, since that byte is then
        // the service and not a length. For InfoType 04, a line starting 13 49 04 gives the length
        // 0x13 = 19: three head bytes and one 16-byte ID.
        const bool first = line.size() == BRIDGE_FIRST_FRAME_BYTES &&
                           line[0] != j1979::VEHICLE_INFORMATION_RESPONSE &&
                           line[1] == j1979::VEHICLE_INFORMATION_RESPONSE && line[2] == infotype;
        return first ? std::optional<std::size_t>(line[0]) : std::nullopt;
    });
}

// Takes full items only: at width 16, 32 bytes give up to two texts, while 20 bytes give one and
// lose the last 4. An item of pure NUL padding is skipped.
std::vector<std::string> chunks_as_text(const std::vector<std::uint8_t>& data, std::size_t width) {
    std::vector<std::string> texts;
    for (std::size_t at = 0; at + width <= data.size(); at += width) {
        std::string text = printable(std::string(data.begin() + at, data.begin() + at + width));
        if (!text.empty()) texts.push_back(std::move(text));
    }
    return texts;
}

// Zero items stay, unlike blank ones in chunks_as_text: eight bytes 1A 2B 3C 4D 00 00 00 00 give
// two texts.
std::vector<std::string> chunks_as_hex(const std::vector<std::uint8_t>& data, std::size_t width) {
    std::vector<std::string> texts;
    for (std::size_t at = 0; at + width <= data.size(); at += width)
        texts.push_back(text::hex_bytes({data.begin() + at, data.begin() + at + width}));
    return texts;
}

// A failure and an answer without usable data look the same to the caller: an empty map, over
// which its loops do not run.
std::map<std::string, std::vector<std::uint8_t>> ask(VehicleSession& session,
                                                     std::uint8_t infotype) {
    const VehicleDialogue& dialogue = dialogue_for(session.link);
    auto response =
        dialogue.request(session.link, {{j1979::VEHICLE_INFORMATION, infotype}}, INFOTYPE_TIMEOUT);
    if (!response) {
        log::line("session", "ECU identity request 09" + text::hex_number(infotype, 2) +
                                 " failed: " + response.error().text);
        return {};
    }
    return infotype_data(*response, infotype, dialogue.control_bytes());
}

// OBD on UDS: each ECU's name as identifier F80A, the same record as
// InfoType 0A. No calibration IDs or CVNs are read.
void read_uds_ecu_names(VehicleSession& session) {
    const VehicleDialogue& dialogue = dialogue_for(session.link);
    const ObdRequest request{{j1979::UDS_READ_DATA_BY_IDENTIFIER, j1979::UDS_DID_HIGH,
                              j1979::UDS_DID_ECU_NAME}};
    auto response = dialogue.request(session.link, request, INFOTYPE_TIMEOUT);
    if (!response) {
        log::line("session", "ECU name request 22F80A failed: " + response.error().text);
        return;
    }
    for (const auto& answer : uds_positive_answers(*response, j1979::UDS_READ_DATA_BY_IDENTIFIER,
                                                   dialogue.control_bytes())) {
        const auto& b = answer.bytes;
        if (b.size() <= UDS_NAME_HEAD || b[1] != j1979::UDS_DID_HIGH ||
            b[2] != j1979::UDS_DID_ECU_NAME)
            continue;
        const std::string record(b.begin() + UDS_NAME_HEAD, b.end());
        // operator[] creates the entry, so it is reached only with a parsed name; a blank record
        // adds no identity.
        if (auto name = parse_ecu_name(record, answer.address))
            session.ecu_identities[answer.address].name = std::move(name);
    }
}

std::string joined_or(const std::vector<std::string>& texts, std::string fallback) {
    return texts.empty() ? fallback : text::join(texts, ", ");
}

}  // namespace

std::optional<EcuName> ecu_name_of(const EcuIdentities& identities, std::string_view address) {
    auto found = identities.find(std::string(address));
    if (found == identities.end()) return std::nullopt;
    return found->second.name;
}

std::optional<EcuName> parse_ecu_name(std::string_view record, std::string_view address) {
    // Only the first "-" splits, so later ones stay in the name. "ECM-EngineControl" from 7E8
    // displays as "Engine control (7E8)". Without a "-", substr(0, npos) makes the whole record
    // the acronym.
    const auto delimiter = record.find(NAME_DELIMITER);
    EcuName name;
    name.acronym = printable(record.substr(0, delimiter));
    if (delimiter != std::string_view::npos) name.name = printable(record.substr(delimiter + 1));
    if (name.acronym.empty() && name.name.empty()) return std::nullopt;
    name.display = words_for(name.acronym, name.name) + " (" + std::string(address) + ")";
    return name;
}

std::map<std::string, std::vector<std::uint8_t>> infotype_data(const AdapterResponse& response,
                                                               std::uint8_t infotype,
                                                               ControlBytes control) {
    std::map<std::string, std::vector<std::uint8_t>> data;
    // A CAN map has no count byte: 49 00 55 40 00 00 must keep all of 55 40 00 00. Cutting three
    // bytes would leave too few for supported_infotypes, which would then report nothing.
    const std::size_t can_head = infotype == INFOTYPE_SUPPORTED ? HEAD_OF_CAN_MAP : HEAD_WITH_COUNT;
    for (const auto& [address, frames] : can_frames_by_ecu(response)) {
        for (const auto& message : can_messages(frames, infotype, control)) {
            if (!message.complete || !starts_answer(message.bytes, infotype) ||
                message.bytes.size() < can_head)
                continue;
            // The first fitting message of an ECU stands; its later ones are ignored.
            data.emplace(address, MessageBytes(message.bytes.begin() + can_head, message.bytes.end()));
            break;
        }
    }
    for (const auto& frame : response.frames) {
        if (frame.kind() != FrameKind::non_can || !starts_answer(frame.payload, infotype) ||
            frame.payload.size() < HEAD_WITH_COUNT)
            continue;
        // These buses spread an answer over several lines, so their bytes are appended in the
        // order received: four lines of four bytes make one 16-byte calibration ID.
        auto& joined = data[*frame.header];
        joined.insert(joined.end(), frame.payload.begin() + HEAD_WITH_COUNT, frame.payload.end());
    }
    return data;
}

void read_ecu_identities(VehicleSession& session) {
    if (session.application == ObdApplication::on_uds) return read_uds_ecu_names(session);
    std::map<std::string, std::set<std::uint8_t>> supported;
    for (const auto& [address, map] : ask(session, INFOTYPE_SUPPORTED))
        supported[address] = supported_infotypes(map);

    // One ECU listing the InfoType is enough to send the request, and whichever ECUs answer it are
    // used. If no map came back, `supported` is empty and no further request goes out.
    auto asked_of = [&](std::uint8_t infotype) {
        std::map<std::string, std::vector<std::uint8_t>> answers;
        for (const auto& [address, infotypes] : supported)
            if (infotypes.contains(infotype)) return ask(session, infotype);
        return answers;
    };
    EcuIdentities identities;
    for (const auto& [address, record] : asked_of(INFOTYPE_ECU_NAME))
        identities[address].name = parse_ecu_name(std::string(record.begin(), record.end()), address);
    for (const auto& [address, data] : asked_of(INFOTYPE_CALIBRATION_ID))
        identities[address].calibration_ids = chunks_as_text(data, CALIBRATION_ID_BYTES);
    for (const auto& [address, data] : asked_of(INFOTYPE_CVN))
        identities[address].cvns = chunks_as_hex(data, CVN_BYTES);

    // The map iterates by address, so the IDs of 7E8 stand before those of 7E9.
    std::vector<std::string> calibration_ids, cvns;
    for (const auto& [address, identity] : identities) {
        calibration_ids.insert(calibration_ids.end(), identity.calibration_ids.begin(),
                               identity.calibration_ids.end());
        cvns.insert(cvns.end(), identity.cvns.begin(), identity.cvns.end());
    }
    session.info.calibration_id = joined_or(calibration_ids, session.info.calibration_id);
    session.info.cvn = joined_or(cvns, session.info.cvn);
    // Has to follow the loop above, which still reads `identities`. It replaces any identities the
    // session held.
    session.ecu_identities = std::move(identities);
}

}  // namespace vq
