#include "obd/live_data.h"

#include <algorithm>
#include <cmath>

#include "adapter/exchange.h"
#include "base/log.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "obd/answer_reading.h"
#include "obd/counted_request.h"
#include "obd/live_plan.h"
#include "obd/pid_catalog.h"
#include "obd/supply_voltage.h"
#include "session/watchdog.h"

namespace vq {
namespace {

constexpr Millis HEADER_TIMEOUT{900};
constexpr Millis LIVE_PID_TIMEOUT{2200};
constexpr Millis NEXT_PID_TIMEOUT{650};
constexpr std::string_view UDS_LABEL_MARK = "OBDonUDS or ZEVonUDS";
constexpr std::string_view HEADER_11BIT = "7DF";
constexpr std::string_view HEADER_29BIT = "18DB33F1";
constexpr std::size_t SHORTEST_29BIT_ADDRESS = 5;
// J1979 on CAN: ECU n answers on 7E8 + n and is asked physically on 7E0 + n;
// on 29-bit CAN ECU xx answers on 18DAF1xx and is asked on 18DAxxF1.
constexpr unsigned FIRST_11BIT_REQUEST = 0x7E0;
constexpr unsigned LAST_11BIT_REQUEST = 0x7E7;
constexpr unsigned RESPONSE_OFFSET = 8;
constexpr std::string_view RESPONSE_29BIT_PREFIX = "18DAF1";
constexpr std::string_view REQUEST_29BIT_PREFIX = "18DA";
constexpr std::string_view REQUEST_29BIT_SUFFIX = "F1";
constexpr std::string_view SPEED_PID = "010D";
constexpr std::string_view OBD_STANDARD_PID = "011C";

std::string_view source_name(const AdapterLink& link) {
    return link.adapter == AdapterKind::pican2 ? "PiCAN2 Bridge" : "ELM327";
}

// Half away from zero, as std::round does.
double two_decimals(double volts) {
    return std::round(volts * 100) / 100;
}

std::string timestamp_now(const VehicleSession& session) {
    return utc_timestamp_text(session.link.clock->utc_now());
}

// The real values come from the diagnostics route.
Json monitor_placeholders() {
    return {{"complete", 0},
            {"dtcCount", 0},
            {"incomplete", 0},
            {"mil", false},
            {"readinessPercent", 0}};
}

Json adapter_block(const AdapterLink& link, double volts, std::string_view protocol) {
    return {{"busVoltage", volts},
            {"connected", true},
            {"protocol", protocol},
            {"source", source_name(link)}};
}

Json ecu_object(const std::string& address, Json pids, Json supported) {
    return {{"address", address},
            {"label", "ECU " + address},
            {"pids", std::move(pids)},
            {"supportedPids", std::move(supported)}};
}

Status ensure_plan(VehicleSession& session, bool log_discovery) {
    if (session.live_plan) return {};
    auto plan = discover_live_plan(session);
    if (!plan) return std::unexpected(plan.error());
    if (log_discovery && !plan->ecus.empty())
        log::line("live", "discovered " + std::to_string(plan->ecus.size()) +
                              " ECU responder(s) and " + std::to_string(plan->candidates.size()) +
                              " live PID query candidate(s)");
    session.live_plan = std::move(*plan);
    return {};
}

void ensure_cache(VehicleSession& session) {
    if (!session.live_cache.empty()) return;
    for (const auto& [address, codes] : session.live_plan->ecus)
        session.live_cache[address].supported = {codes.begin(), codes.end()};
}

// The index of this poll's query; the cursor moves on, shared by both routes.
std::size_t next_query_index(VehicleSession& session, std::size_t count) {
    const std::size_t index = session.live_cursor % count;
    session.live_cursor = (session.live_cursor + 1) % count;
    return index;
}

bool contains(const std::vector<std::string>& codes, std::string_view code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::optional<Json> decode_answer(const AdapterResponse& response, const std::string& address,
                                  std::string_view code, std::span<const std::uint8_t> data) {
    return decode_pid(code, data, response.raw, lines_of_ecu(response, address));
}

// The value of a three-digit (11-bit CAN) identifier text.
std::optional<unsigned> eleven_bit_id(std::string_view text) {
    if (text.size() != 3 || !text::is_all_hex(text)) return std::nullopt;
    return unsigned(std::stoul(std::string(text), nullptr, 16));
}

// A failed "AT SH" is left for the next poll to try again. No header (the
// other buses) leaves the adapter's own.
void switch_header(AdapterLink& link, std::string_view header) {
    if (header.empty()) return;
    if (exchange(link, "AT SH " + std::string(header), HEADER_TIMEOUT)) link.header = header;
}

// How many plan ECUs reported `code`: those answer a functional request for
// it (an ECU that does not support a PID keeps silent).
std::size_t planned_answers(const LivePlan& plan, std::string_view code) {
    return std::size_t(std::ranges::count_if(
        plan.ecus, [&](const auto& ecu) { return contains(ecu.second, code); }));
}

// One functional request for the next candidate; every plan ECU that
// supports it and answers gets its cached row replaced.
Status poll_next_candidate(VehicleSession& session) {
    const LivePlan& plan = *session.live_plan;
    if (plan.candidates.empty()) return {};
    const std::string code = plan.candidates[next_query_index(session, plan.candidates.size())];
    // Every plan ECU shares one addressing kind, so the first one names the
    // functional header. A plain "AT SH 7DF" would aim a 29-bit car's
    // requests at 180007DF, which no ECU answers.
    switch_header(session.link, functional_header_for(plan.ecus.begin()->first));
    const auto pid = pid_byte(code);
    if (!pid) return fail("Invalid PID");

    auto response = request_counted(session, code, planned_answers(plan, code), LIVE_PID_TIMEOUT);
    if (!response) {
        log::line("live", "functional PID " + code + " read failed; retaining all cached values: " +
                              response.error().text);
        return {};
    }
    for (const auto& answer : mode01_answers(*response, *pid, control_bytes_of(session.link))) {
        // Headerless answers never count: the value could not be put under an ECU.
        if (!answer.address) continue;
        auto data = pid_data(answer.message, *pid);
        if (!data) continue;
        auto ecu = plan.ecus.find(*answer.address);
        if (ecu == plan.ecus.end() || !contains(ecu->second, code)) continue;
        reset_response_watchdog(session);
        auto row = decode_answer(*response, *answer.address, code, *data);
        auto entry = session.live_cache.find(*answer.address);
        if (row && entry != session.live_cache.end()) entry->second.rows[code] = std::move(*row);
    }
    return {};
}

// One ECU object per plan ECU with a cache entry: every supported code, and
// a row (cached or placeholder) for each live candidate among them.
Json snapshot_ecus(const VehicleSession& session) {
    const LivePlan& plan = *session.live_plan;
    Json ecus = Json::array();
    for (const auto& [address, codes] : plan.ecus) {
        auto entry = session.live_cache.find(address);
        if (entry == session.live_cache.end()) continue;
        Json supported = Json::array();
        Json pids = Json::array();
        for (const auto& code : entry->second.supported) {
            supported.push_back(code);
            if (!std::binary_search(plan.candidates.begin(), plan.candidates.end(), code)) continue;
            auto row = entry->second.rows.find(code);
            pids.push_back(row != entry->second.rows.end() ? row->second : missing_pid_row(code));
        }
        ecus.push_back(ecu_object(address, std::move(pids), std::move(supported)));
    }
    return ecus;
}

const Json* first_row_with_id(const Json& pids, std::string_view id) {
    for (const auto& row : pids)
        if (row.value("id", "") == id) return &row;
    return nullptr;
}

std::string_view drive_position(const Json& pids) {
    const Json* speed = first_row_with_id(pids, SPEED_PID);
    if (!speed) return "P";
    const Json& value = (*speed)["value"];
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() > 0 ? "D" : "P";
    if (value.is_number_integer()) return value.get<std::int64_t>() > 0 ? "D" : "P";
    return "P";
}

std::string obd_standard_text(const Json& pids) {
    const Json* standard = first_row_with_id(pids, OBD_STANDARD_PID);
    if (!standard || !(*standard)["value"].is_string()) return "";
    return (*standard)["value"].get<std::string>();
}

Json uds_snapshot(VehicleSession& session) {
    auto volts = read_supply_voltage(session.link);
    return {{"adapter", adapter_block(session.link, volts ? two_decimals(*volts) : 0.0,
                                      session.link.protocol_label)},
            {"ecus", Json::array()},
            {"monitors", monitor_placeholders()},
            {"obd",
             {{"applicationFamily", "SAE J1979-2 / SAE J1979-3"},
              {"applicationProtocol", UDS_LABEL_MARK},
              {"discoveryProbe", "22F810"}}},
            {"odometer", nullptr},
            {"pids", Json::array()},
            {"supportedPids", Json::array()},
            {"timestamp", timestamp_now(session)},
            {"transmission", {{"drivePosition", "Unknown"}}}};
}

// The codes /api/live/next cycles through for one ECU.
std::vector<std::string> query_list(const std::vector<std::string>& plan_codes,
                                    const std::string& pids) {
    std::vector<std::string> requested;
    for (auto piece : text::split(pids, ',')) {
        auto code = text::to_upper(text::trim(piece));
        if (!code.empty()) requested.push_back(std::move(code));
    }
    if (requested.empty()) return plan_codes;
    std::vector<std::string> query;
    for (auto& code : requested)
        if (contains(plan_codes, code)) query.push_back(std::move(code));
    return query;
}

// Asks the selected ECU (alone, when it has a physical request header);
// the first of its frames that decodes gives the row.
std::optional<Json> ask_ecu(VehicleSession& session, const std::string& address,
                            const std::string& code, std::uint8_t pid) {
    const std::size_t answers =
        physical_header_for(address) ? 1 : planned_answers(*session.live_plan, code);
    auto response = request_counted(session, code, answers, NEXT_PID_TIMEOUT);
    if (!response) return std::nullopt;
    for (const auto& answer : mode01_answers(*response, pid, control_bytes_of(session.link))) {
        if (answer.address != address) continue;
        auto data = pid_data(answer.message, pid);
        if (!data) continue;
        auto row = decode_answer(*response, address, code, *data);
        if (!row) continue;
        reset_response_watchdog(session);
        session.live_cache[address].rows[code] = *row;
        return row;
    }
    return std::nullopt;
}

}  // namespace

std::string functional_header_for(std::string_view address) {
    if (address_kind(address) == FrameKind::non_can) return "";
    return std::string(address.size() >= SHORTEST_29BIT_ADDRESS ? HEADER_29BIT : HEADER_11BIT);
}

std::optional<std::string> physical_header_for(std::string_view address) {
    if (auto id = eleven_bit_id(address)) {
        const unsigned request = *id - RESPONSE_OFFSET;
        if (request < FIRST_11BIT_REQUEST || request > LAST_11BIT_REQUEST) return std::nullopt;
        return text::hex_number(request, 3);
    }
    if (address.size() == 8 && text::is_all_hex(address) &&
        address.starts_with(RESPONSE_29BIT_PREFIX))
        return std::string(REQUEST_29BIT_PREFIX) + std::string(address.substr(6)) +
               std::string(REQUEST_29BIT_SUFFIX);
    return std::nullopt;
}

std::string request_header_for(std::string_view address) {
    return physical_header_for(address).value_or(functional_header_for(address));
}

void address_every_ecu(VehicleSession& session) {
    const std::string& header = session.link.header;
    if (auto id = eleven_bit_id(header);
        id && *id >= FIRST_11BIT_REQUEST && *id <= LAST_11BIT_REQUEST)
        switch_header(session.link, HEADER_11BIT);
    else if (header.size() == 8 && header.starts_with(REQUEST_29BIT_PREFIX) &&
             header.ends_with(REQUEST_29BIT_SUFFIX))
        switch_header(session.link, HEADER_29BIT);
}

Json obd_summary(const AdapterLink& link, std::string_view transport, std::string_view protocol,
                 std::string_view obd_standard, std::size_t supported_count) {
    const std::string classified =
        text::to_lower(std::string(protocol) + " " + std::string(obd_standard));
    auto mentions = [&](std::string_view word) {
        return classified.find(word) != std::string::npos;
    };
    std::string_view application, family, probe;
    if (mentions("j1979-3") || mentions("zev")) {
        application = "ZEVonUDS", family = "SAE J1979-3", probe = "22F810";
    } else if (mentions("j1979-2") || mentions("obdonuds") || mentions("uds")) {
        application = UDS_LABEL_MARK, family = "SAE J1979-2 / SAE J1979-3", probe = "22F810";
    } else if (supported_count > 0) {
        application = "OBD", family = "SAE J1979", probe = "0100";
    }
    Json candidates = Json::array();
    candidates.push_back({{"id", "functional-11bit"},
                          {"requestId", HEADER_11BIT},
                          {"application", "sae-j1979"},
                          {"note", "Classic functional OBD on 11-bit CAN"}});
    candidates.push_back({{"id", "functional-29bit"},
                          {"requestId", HEADER_29BIT},
                          {"application", "sae-j1979"},
                          {"note", "Classic functional OBD on 29-bit CAN"}});
    return {{"adapter", source_name(link)},
            {"applicationFamily", family},
            {"applicationProtocol", application},
            {"canDiscoveryCandidates", std::move(candidates)},
            {"discoveryProbe", probe},
            {"obdStandard", obd_standard},
            {"transport", transport},
            {"transportProtocol", protocol}};
}

Result<Json> read_live(VehicleSession& session) {
    if (session.application == ObdApplication::on_uds) return uds_snapshot(session);
    if (auto planned = ensure_plan(session, true); !planned)
        return std::unexpected(planned.error());
    ensure_cache(session);
    if (auto polled = poll_next_candidate(session); !polled) return std::unexpected(polled.error());
    if (auto alive = check_response_watchdog(session); !alive)
        return std::unexpected(alive.error());

    Json ecus = snapshot_ecus(session);
    if (ecus.empty())
        return fail("No ECU-addressed live data responses were returned for " +
                    session.info.protocol + ".");
    Json first_pids = ecus.front()["pids"];
    Json supported = Json::array();
    for (const auto& ecu : ecus)
        for (const auto& code : ecu["supportedPids"]) supported.push_back(code);
    Json obd = obd_summary(session.link, session.transport, session.info.protocol,
                           obd_standard_text(first_pids), supported.size());

    // The voltage changes slowly: it is read on two polls of each cycle.
    if (session.live_cursor <= 1) {
        if (auto volts = read_supply_voltage(session.link)) session.adapter_voltage = *volts;
    }
    Json drive = drive_position(first_pids);
    return Json{{"adapter", adapter_block(session.link, two_decimals(session.adapter_voltage),
                                          session.info.protocol)},
                {"ecus", std::move(ecus)},
                {"monitors", monitor_placeholders()},
                {"obd", std::move(obd)},
                {"odometer", nullptr},
                {"pids", std::move(first_pids)},
                {"supportedPids", std::move(supported)},
                {"timestamp", timestamp_now(session)},
                {"transmission", {{"drivePosition", std::move(drive)}}}};
}

Result<Json> read_live_next(VehicleSession& session, const std::string& ecu,
                            const std::string& pids) {
    if (auto planned = ensure_plan(session, false); !planned)
        return std::unexpected(planned.error());
    const LivePlan& plan = *session.live_plan;
    if (plan.ecus.empty()) return fail("No ECU-addressed live data responders were discovered.");
    ensure_cache(session);

    auto selected = plan.ecus.find(ecu);
    if (selected == plan.ecus.end()) selected = plan.ecus.begin();
    const std::string& address = selected->first;
    const std::vector<std::string> query = query_list(selected->second, pids);
    if (query.empty()) return fail("No supported live PIDs are available for ECU " + address + ".");
    const std::string code = query[next_query_index(session, query.size())];

    const std::string header = request_header_for(address);
    if (session.link.header != header) switch_header(session.link, header);
    const auto pid = pid_byte(code);
    if (!pid) return fail("Invalid PID");
    std::optional<Json> row = ask_ecu(session, address, code, *pid);

    Json ecus = Json::array();
    for (const auto& [plan_address, codes] : plan.ecus) {
        Json rows = Json::array();
        if (row && plan_address == address) rows.push_back(*row);
        ecus.push_back(ecu_object(plan_address, std::move(rows), codes));
    }
    Json new_rows = Json::array();
    if (row) new_rows.push_back(std::move(*row));
    return Json{
        {"adapter", adapter_block(session.link, session.adapter_voltage, session.info.protocol)},
        {"ecus", std::move(ecus)},
        {"pids", std::move(new_rows)},
        {"queryPid", code},
        {"timestamp", timestamp_now(session)}};
}

}  // namespace vq
