#include "obd/freeze_frames.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "adapter/j1979.h"
#include "base/log.h"
#include "base/text.h"
#include "obd/answer_reading.h"
#include "obd/counted_request.h"
#include "obd/live_data.h"
#include "obd/pid_rows.h"
#include "obd/trouble_code_reading.h"

namespace vq {
namespace {

using Data = std::vector<std::uint8_t>;
using Addresses = std::set<std::string>;

constexpr Millis FREEZE_FRAME_TIMEOUT{2200};
constexpr std::uint8_t FREEZE_FRAME_RESPONSE =
    j1979::positive_response(j1979::FREEZE_FRAME_DATA);  // 0x42
constexpr std::uint8_t PID_FRAME_DTC = 0x02;             // the code that stored the frame
constexpr std::uint8_t FRAME_ZERO = 0x00;                // the only frame J1979 asks for
constexpr std::size_t ANSWER_HEAD = 3;                   // 42, PID, frame
constexpr unsigned PIDS_PER_MAP = 32;
constexpr unsigned MAP_STEP = 0x20;
constexpr unsigned LAST_MAP = 0xE0;

std::string request_text(unsigned pid) {
    return text::hex_number(j1979::FREEZE_FRAME_DATA, 2) + text::hex_number(pid, 2) +
           text::hex_number(FRAME_ZERO, 2);
}

// ECU address -> the data of its answer for `pid` of frame 0 (the first one
// it gave). Lines without an address name no ECU.
std::map<std::string, Data> answers_for(const AdapterResponse& response, unsigned pid) {
    std::map<std::string, Data> data;
    for (const auto& frame : response.frames) {
        const auto& p = frame.payload;
        if (!frame.header || p.size() < ANSWER_HEAD) continue;
        if (p[0] != FREEZE_FRAME_RESPONSE || p[1] != pid || p[2] != FRAME_ZERO) continue;
        data.emplace(*frame.header, Data(p.begin() + ANSWER_HEAD, p.end()));
    }
    return data;
}

Result<AdapterResponse> ask(VehicleSession& session, unsigned pid, std::size_t answers) {
    auto response = request_counted(session, request_text(pid), answers, FREEZE_FRAME_TIMEOUT);
    if (!response)
        log::line("diagnostics",
                  "freeze frame request " + request_text(pid) + " failed: " + response.error().text);
    return response;
}

// Each ECU's frame PIDs from its supported maps, walking the chain as far as
// that ECU's last map bit says. PID 02 and the maps themselves are no values.
Result<std::map<std::string, std::set<unsigned>>> frame_pids(VehicleSession& session,
                                                             Addresses chaining) {
    std::map<std::string, std::set<unsigned>> pids;
    for (unsigned range = 0; range <= LAST_MAP && !chaining.empty(); range += MAP_STEP) {
        // Uncounted: an ECU without a frame may still answer with its map, and
        // an adapter that stops at the count could keep the one we need out.
        auto response = ask(session, range, 0);
        if (!response) return std::unexpected(response.error());
        const auto maps = answers_for(*response, range);
        Addresses next;
        for (const auto& address : chaining) {
            auto map = maps.find(address);
            if (map == maps.end() || map->second.size() < 4) continue;
            for (unsigned bit = 0; bit < PIDS_PER_MAP; ++bit) {
                if (!(map->second[bit / 8] & (0x80 >> (bit % 8)))) continue;
                const unsigned pid = range + bit + 1;
                if (pid % MAP_STEP == 0)
                    next.insert(address);
                else if (pid != PID_FRAME_DTC)
                    pids[address].insert(pid);
            }
        }
        chaining = std::move(next);
    }
    return pids;
}

// Whether `address` gave any line to the request: an ECU that refused a
// PID or answered it short has said its word; one that said nothing lost
// its answer on the way.
bool answered(const AdapterResponse& response, const std::string& address) {
    return std::ranges::any_of(response.frames,
                               [&](const EcuFrame& frame) { return frame.header == address; });
}

// What one read of the frames gave: every frame, and the ECUs whose frame
// lacks a value because the ECU kept silent on one of its PIDs.
struct FreshFrames {
    std::map<std::string, FreezeFrame> frames;
    Addresses incomplete;
};

// The frames of the ECUs in `codes` (address -> the code PID 02 named).
Result<FreshFrames> read_frames(VehicleSession& session, const CatalogSnapshot& catalog,
                                const std::map<std::string, std::string>& codes) {
    Addresses addresses;
    FreshFrames fresh;
    for (const auto& [address, dtc] : codes) {
        addresses.insert(address);
        fresh.frames[address].dtc = dtc;
    }
    auto pids = frame_pids(session, addresses);
    if (!pids) return std::unexpected(pids.error());

    std::map<unsigned, std::vector<std::string>> holders;  // PID -> the ECUs whose frame has it
    for (const auto& [address, set] : *pids)
        for (const unsigned pid : set) holders[pid].push_back(address);
    for (const auto& [pid, ecus] : holders) {
        auto response = ask(session, pid, ecus.size());
        if (!response) return std::unexpected(response.error());
        const auto data = answers_for(*response, pid);
        for (const auto& address : ecus) {
            auto found = data.find(address);
            if (found == data.end()) {
                if (!answered(*response, address)) fresh.incomplete.insert(address);
                continue;
            }
            auto row = decode_pid(catalog, pid_code(pid), found->second, response->raw,
                                  lines_of_ecu(*response, address));
            if (row) fresh.frames[address].values.push_back(std::move(*row));
        }
    }
    return fresh;
}

}  // namespace

std::map<std::string, FreezeFrame> read_freeze_frames(VehicleSession& session,
                                                      const CatalogSnapshot& catalog) {
    address_every_ecu(session);
    auto named = ask(session, PID_FRAME_DTC, 0);
    if (!named) return {};

    std::map<std::string, FreezeFrame> frames;
    std::map<std::string, std::string> to_read;
    for (const auto& [address, data] : answers_for(*named, PID_FRAME_DTC)) {
        auto dtc = data.size() >= 2 ? dtc_text(data[0], data[1]) : std::nullopt;
        if (!dtc) continue;  // 00 00: this ECU keeps no frame
        auto kept = session.freeze_frames.find(address);
        if (kept != session.freeze_frames.end() && kept->second.dtc == *dtc)
            frames[address] = kept->second;
        else
            to_read[address] = *dtc;
    }
    Addresses incomplete;
    if (!to_read.empty()) {
        auto fresh = read_frames(session, catalog, to_read);
        if (fresh) {
            frames.merge(fresh->frames);
            incomplete = std::move(fresh->incomplete);
        }
    }
    // A frame that lacks a value the ECU never answered is shown as it is
    // and read again next time, not kept.
    session.freeze_frames = frames;
    for (const auto& address : incomplete) {
        log::line("diagnostics", "freeze frame of " + address +
                                     " lacks an unanswered value; it is read again next time");
        session.freeze_frames.erase(address);
    }
    return frames;
}

}  // namespace vq
