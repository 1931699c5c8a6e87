#include "app/answers_json.h"

#include <span>
#include <type_traits>
#include <variant>

#include "app/service_catalogue.h"
#include "base/text.h"
#include "transport/adapter_catalog.h"

namespace vq {
namespace {

Json rows_json(const std::vector<PidRow>& rows) {
    Json::array_t array;
    array.reserve(rows.size());
    for (const auto& row : rows) array.push_back(to_json(row));
    return array;
}

Json texts_json(std::span<const std::string> texts) {
    return Json::array_t(texts.begin(), texts.end());
}

Json adapter_json(const AdapterStatus& adapter) {
    return {{"busVoltage", adapter.bus_voltage},
            {"connected", true},
            {"protocol", adapter.protocol},
            {"source", adapter.source}};
}

Json ecus_json(const std::vector<LiveEcu>& ecus) {
    Json::array_t array;
    array.reserve(ecus.size());
    for (const auto& ecu : ecus)
        array.push_back({{"address", ecu.address},
                         {"label", "ECU " + ecu.address},
                         {"pids", rows_json(ecu.pids)},
                         {"supportedPids", texts_json(ecu.supported_pids)}});
    return array;
}

// The real values come from the diagnostics route.
Json monitor_placeholders() {
    return {{"complete", 0},
            {"dtcCount", 0},
            {"incomplete", 0},
            {"mil", false},
            {"readinessPercent", 0}};
}

Json application_json(const ApplicationSummary& application) {
    return {{"applicationFamily", application.family},
            {"applicationProtocol", application.protocol},
            {"discoveryProbe", application.probe}};
}

// The functional request identifiers a classic vehicle is asked on.
Json can_discovery_candidates() {
    Json candidates = Json::array();
    candidates.push_back({{"id", "functional-11bit"},
                          {"requestId", "7DF"},
                          {"application", "sae-j1979"},
                          {"note", "Classic functional OBD on 11-bit CAN"}});
    candidates.push_back({{"id", "functional-29bit"},
                          {"requestId", "18DB33F1"},
                          {"application", "sae-j1979"},
                          {"note", "Classic functional OBD on 29-bit CAN"}});
    return candidates;
}

// The connect answer's live member: nothing polled yet.
Json first_live_snapshot(const AdapterLink& link, const std::string& timestamp) {
    return {{"timestamp", timestamp},
            {"odometer", nullptr},
            {"transmission", {{"drivePosition", "Unknown"}}},
            {"adapter",
             {{"connected", true},
              {"source", link.adapter == AdapterKind::pican2 ? "PiCAN2 Bridge" : "ELM327"},
              {"protocol", link.protocol_label},
              {"busVoltage", 0.0}}},
            {"monitors", monitor_placeholders()},
            {"supportedPids", Json::array()},
            {"ecus", Json::array()},
            {"pids", Json::array()}};
}

std::string code_list_text(const std::vector<std::string>& codes) {
    return codes.empty() ? "None" : text::join(codes, ", ");
}

Json mode01_row(std::string_view id, std::string_view label, std::string value) {
    return {{"id", id},      {"label", label},   {"mode", "01"},
            {"pid", "0101"}, {"saePid", "0x01"}, {"value", std::move(value)}};
}

Json code_list_row(std::string_view id, std::string_view mode, std::string_view label,
                   const std::vector<std::string>& codes) {
    return {{"id", id}, {"label", label}, {"mode", mode}, {"value", code_list_text(codes)}};
}

}  // namespace

Json to_json(const ObdSummary& obd) {
    Json block = application_json(obd.application);
    block["adapter"] = obd.adapter;
    block["canDiscoveryCandidates"] = can_discovery_candidates();
    block["obdStandard"] = obd.obd_standard;
    block["transport"] = obd.transport;
    block["transportProtocol"] = obd.transport_protocol;
    return block;
}

Json to_json(const PidValue& value) {
    return std::visit(
        [](const auto& v) -> Json {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                return nullptr;
            else
                return v;
        },
        value);
}

Json to_json(const PidRow& row) {
    Json object = Json::object();
    object["display"] = row.display;
    object["id"] = row.id;
    if (row.missing) object["missing"] = true;
    object["name"] = row.name;
    object["raw"] = row.raw;
    object["rawLines"] = texts_json(row.raw_lines);
    object["unit"] = row.unit;
    object["value"] = to_json(row.value);
    return object;
}

Json to_json(const VehicleInfo& info) {
    return {{"vin", info.vin},
            {"protocol", info.protocol},
            {"calibrationId", info.calibration_id},
            {"cvn", info.cvn},
            {"ecuName", info.ecu_name},
            {"fuelType", info.fuel_type},
            {"standard", info.standard}};
}

Json live_answer(const LiveSnapshot& snapshot) {
    return {
        {"adapter", adapter_json(snapshot.adapter)},
        {"ecus", ecus_json(snapshot.ecus)},
        {"monitors", monitor_placeholders()},
        {"obd", snapshot.uds ? application_json(snapshot.obd.application) : to_json(snapshot.obd)},
        {"odometer", nullptr},
        {"pids", rows_json(snapshot.pids)},
        {"supportedPids", texts_json(snapshot.supported_pids)},
        {"timestamp", snapshot.timestamp},
        {"transmission", {{"drivePosition", snapshot.drive_position}}}};
}

Json live_next_answer(const LiveNext& next) {
    Json rows = Json::array();
    if (next.row) rows.push_back(to_json(*next.row));
    return {{"adapter", adapter_json(next.adapter)},
            {"ecus", ecus_json(next.ecus)},
            {"pids", std::move(rows)},
            {"queryPid", next.query_pid},
            {"timestamp", next.timestamp}};
}

Json connect_answer(const ConnectionProfile& profile, const ConnectedAttempt& attempt,
                    const VehicleSession& session) {
    Json adapters = adapters_answer();
    adapters.erase("adapters");
    return {
        {"vehicle", to_json(session.info)},
        {"modes", service_catalogue()},
        {"adapters", adapters},
        {"connection",
         {{"adapter", to_json(profile.adapter)},
          {"transport", to_json(profile.transport)},
          {"protocol",
           {{"id", attempt.protocol.id},
            {"elm", attempt.protocol.elm},
            {"name", session.link.protocol_label}}},
          {"port", attempt.port},
          {"baud", attempt.baud},
          {"autoEscalate", profile.auto_escalate},
          {"active", true},
          {"commandPlan", texts_json(profile.command_plan)}}},
        {"live", first_live_snapshot(session.link, attempt.timestamp)},
    };
}

Json to_json(const MonitorStatus& status) {
    Json details = Json::array();
    for (const auto& monitor : status.monitors)
        details.push_back({{"label", monitor.label},
                           {"section", monitor.section},
                           {"status", monitor.status},
                           {"supported", monitor.supported ? "YES" : "NO"}});
    return {{"dtcCount", status.dtc_count},
            {"ignitionType", status.ignition_type},
            {"mil", status.mil},
            {"monitorDetails", std::move(details)},
            {"readinessAchieved", status.readiness_achieved},
            {"readinessPercent", status.readiness_percent},
            {"readinessSupported", status.readiness_supported}};
}

Json diagnostic_values(const MonitorStatus& status, const std::vector<std::string>& confirmed,
                       const std::vector<std::string>& pending,
                       const std::vector<std::string>& permanent) {
    const int count = status.dtc_count;
    const std::string readiness = std::to_string(status.readiness_achieved) + " / " +
                                  std::to_string(status.readiness_supported) + " (" +
                                  std::to_string(status.readiness_percent) + "%)";
    Json rows = Json::array();
    rows.push_back(mode01_row("mil-status", "Check Status", status.mil ? "ON" : "OFF"));
    rows.push_back(mode01_row("stored-dtc-count", "Number of Stored DTCs",
                              std::to_string(count) + (count == 1 ? " DTC" : " DTCs")));
    rows.push_back(mode01_row("readiness-summary", "Readiness Complete", readiness));
    rows.push_back(
        mode01_row("ignition-monitor-type", "Monitor Type", std::string(status.ignition_type)));
    rows.push_back(code_list_row("confirmed-dtc-list", "03", "Confirmed DTCs", confirmed));
    rows.push_back(code_list_row("pending-dtc-list", "07", "Pending DTCs", pending));
    rows.push_back(code_list_row("permanent-dtc-list", "0A", "Permanent DTCs", permanent));
    return rows;
}

Json diagnostics_answer(const std::vector<EcuDiagnostics>& ecus) {
    Json array = Json::array();
    for (const auto& ecu : ecus)
        array.push_back({{"address", ecu.address},
                         {"diagnosticValues", diagnostic_values(ecu.monitors, ecu.confirmed,
                                                                ecu.pending, ecu.permanent)},
                         {"dtcs",
                          {{"confirmed", texts_json(ecu.confirmed)},
                           {"pending", texts_json(ecu.pending)},
                           {"permanent", texts_json(ecu.permanent)}}},
                         {"label", "ECU " + ecu.address},
                         {"monitors", to_json(ecu.monitors)}});
    return {{"catalog",
             {{"contractId", "diagnostic-right-pane-mode01-03"},
              {"title", "Diagnostic Right Pane Contract"}}},
            {"ecus", std::move(array)}};
}

Json clear_answer(const ClearOutcome& outcome) {
    return {{"acknowledged", texts_json(outcome.acknowledged)},
            {"message", outcome.message},
            {"ok", true},
            {"refused", texts_json(outcome.refused)}};
}

Json disconnect_answer(bool had_session) {
    return {{"connected", false}, {"hadSession", had_session}, {"ok", true}};
}

}  // namespace vq
