/*
 * Turns session and OBD results into the JSON answers of the API, along two paths. Most answers
 * are built as Json documents from small helpers and to_json overloads that nest in one another.
 * The next-live answer is instead appended to a string by the put_ functions, which have to give
 * the same bytes as the library would for the same document. A member added to a row, an ECU or
 * the adapter therefore has to be added on both paths, and at its sorted place in the written one.
 * Optional values such as ECU names and freeze frames are left out when absent, not sent as null.
 */
#include "app/answers_json.h"

#include <span>
#include <type_traits>
#include <variant>

#include "app/service_catalogue.h"
#include "base/text.h"
#include "obd/failure_types.h"
#include "obd/trouble_code.h"
#include "obd/trouble_code_names.h"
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

// put_adapter writes the same four members for the polled answer; the two have to stay in step.
Json adapter_json(const AdapterStatus& adapter) {
    return {{"busVoltage", adapter.bus_voltage},
            {"connected", true},
            {"protocol", adapter.protocol},
            {"source", adapter.source}};
}

Json ecus_json(const std::vector<LiveEcu>& ecus) {
    Json::array_t array;
    array.reserve(ecus.size());
    for (const auto& ecu : ecus) {
        Json object{{"address", ecu.address},
                    {"label", "ECU " + ecu.address},
                    {"pids", rows_json(ecu.pids)},
                    {"supportedPids", texts_json(ecu.supported_pids)}};
        // The member is absent when the ECU has no name, so a reader tests for its presence.
        // put_ecu follows the same rule.
        if (ecu.name) object["ecuName"] = to_json(*ecu.name);
        array.push_back(std::move(object));
    }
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
                          {"requestId", CanId::functional(CanIdWidth::bits11).text()},
                          {"application", "sae-j1979"},
                          {"note", "Classic functional OBD on 11-bit CAN"}});
    candidates.push_back({{"id", "functional-29bit"},
                          {"requestId", CanId::functional(CanIdWidth::bits29).text()},
                          {"application", "sae-j1979"},
                          {"note", "Classic functional OBD on 29-bit CAN"}});
    return candidates;
}

// The connect answer's live member: nothing polled yet.
Json first_live_snapshot(const AdapterLink& link, const std::string& timestamp) {
    // Has the members of live_answer except obd, with empty lists in place of polled data, so a
    // page can read both alike. The bus voltage is a fixed 0.0 here, not a measurement.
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

std::string code_list_text(const std::vector<TroubleCode>& codes) {
    std::vector<std::string> labels;
    for (const auto& code : codes) labels.push_back(trouble_code_label(code));
    // No codes gives the word None, so the row on the page is not blank; two codes give a text
    // such as "P0301, P0420".
    return labels.empty() ? "None" : text::join(labels, ", ");
}

// Service, PID and its SAE spelling are fixed, because the rows made here are different readings
// of the one monitor status answer, PID 01 of service 01.
Json mode01_row(std::string_view id, std::string_view label, std::string value) {
    return {{"id", id},      {"label", label},   {"mode", "01"},
            {"pid", "0101"}, {"saePid", "0x01"}, {"value", std::move(value)}};
}

// {code, description} and, from an OBD-on-UDS ECU, its failure type.
Json trouble_code_json(const TroubleCode& code) {
    Json entry{{"code", code.code}, {"description", describe_trouble_code(code.code)}};
    // The two failure members come together or not at all; the check also guards the dereference
    // two lines down.
    if (code.failure_type) {
        entry["failureType"] = failure_type_digits(code);
        entry["failureTypeText"] = describe_failure_type(*code.failure_type);
    }
    return entry;
}

// Unlike mode01_row it sets no pid or saePid, since the services that list trouble codes are asked
// without a PID.
Json code_list_row(std::string_view id, std::string_view mode, std::string_view label,
                   const std::vector<TroubleCode>& codes) {
    return {{"id", id}, {"label", label}, {"mode", mode}, {"value", code_list_text(codes)}};
}

// Compact JSON text written straight from the values (live_next_text). A
// member's name is a plain ASCII literal; members are written in ascending
// name order, as the library orders them.
void put_key(std::string& out, std::string_view name, bool first = false) {
    // The caller has to pass first for the member right after an opening brace; otherwise the
    // object starts with a comma and is not valid JSON. The name is copied without escaping.
    if (!first) out += ',';
    out += '"';
    out += name;
    out += "\":";
}

// "name":"text", after a comma unless it is the first member.
void put_text_member(std::string& out, std::string_view name, std::string_view text,
                     bool first = false) {
    put_key(out, name, first);
    // put_key stops after the colon, so the quotes around the value have to come from this call,
    // as does the escaping of the text.
    append_json_string_text(out, text);
}

// Numbers and nested documents are few per answer: the library prints them.
void put_value(std::string& out, const PidValue& value) {
    // Each alternative has to print as the library prints it. Integers have one decimal spelling,
    // so std::to_string will do. A double goes through the library, because std::to_string would
    // write 0.5 as 0.500000. An alternative not named here is handed to to_compact_text as it is.
    std::visit(
        [&out](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                out += "null";
            else if constexpr (std::is_same_v<V, std::string>)
                append_json_string_text(out, v);
            else if constexpr (std::is_same_v<V, std::int64_t>)
                out += std::to_string(v);
            else if constexpr (std::is_same_v<V, double>)
                out += to_compact_text(Json(v));
            else
                out += to_compact_text(v);
        },
        value);
}

// [item,item,...], each item written by `put_item`.
template <class Item, class PutItem>
void put_list(std::string& out, std::span<const Item> items, PutItem put_item) {
    // The comma goes before an item, not after it, so nothing has to be removed at the end: no
    // items give [], two give [a,b].
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        put_item(out, items[i]);
    }
    out += ']';
}

void put_texts(std::string& out, std::span<const std::string> texts) {
    // The item type is deduced here because texts is already a span. Callers that hold a vector
    // have to write the span out, since template deduction does not look through that conversion.
    put_list(out, texts,
             [](std::string& o, const std::string& text) { append_json_string_text(o, text); });
}

// Written counterpart of to_json(PidRow). The calls stand in ascending name order by hand, and
// nothing sorts them later: a new member goes in at its place, as missing stands between id and
// name, and raw before rawLines.
void put_row(std::string& out, const PidRow& row) {
    out += '{';
    put_text_member(out, "display", row.display, true);
    put_text_member(out, "id", row.id);
    // Written only when true; a row that has its value carries no such member, just as in
    // to_json(PidRow).
    if (row.missing) {
        put_key(out, "missing");
        out += "true";
    }
    put_text_member(out, "name", row.name);
    put_key(out, "numeric");
    out += row.numeric ? "true" : "false";
    put_text_member(out, "raw", row.raw);
    put_key(out, "rawLines");
    put_texts(out, row.raw_lines);
    put_text_member(out, "unit", row.unit);
    put_key(out, "value");
    put_value(out, row.value);
    out += '}';
}

void put_adapter(std::string& out, const AdapterStatus& adapter) {
    out += '{';
    put_key(out, "busVoltage", true);
    // Printed by the library for the same reason as doubles in put_value: the digits have to match
    // those of the document.
    out += to_compact_text(Json(adapter.bus_voltage));
    put_key(out, "connected");
    out += "true";
    put_text_member(out, "protocol", adapter.protocol);
    put_text_member(out, "source", adapter.source);
    out += '}';
}

void put_ecu_name(std::string& out, const EcuName& name) {
    out += '{';
    put_text_member(out, "acronym", name.acronym, true);
    put_text_member(out, "display", name.display);
    put_text_member(out, "name", name.name);
    out += '}';
}

// Written counterpart of the objects in ecus_json, with the same members and the same label text.
void put_ecu(std::string& out, const LiveEcu& ecu) {
    out += '{';
    put_text_member(out, "address", ecu.address, true);
    // The optional name has to be written at this point, between address and label, to keep the
    // ascending order. The address before it is present in every case, so the comma that put_key
    // adds is right either way.
    if (ecu.name) {
        put_key(out, "ecuName");
        put_ecu_name(out, *ecu.name);
    }
    put_text_member(out, "label", "ECU " + ecu.address);
    put_key(out, "pids");
    put_list(out, std::span<const PidRow>(ecu.pids), put_row);
    put_key(out, "supportedPids");
    put_texts(out, ecu.supported_pids);
    out += '}';
}

}  // namespace

Json to_json(const ObdSummary& obd) {
    // Starts from the three application members and adds five more. live_answer sends the three
    // alone for a UDS snapshot.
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

// put_row writes this same object as text. A change to a member, its name or the condition on
// missing has to be made in both.
Json to_json(const PidRow& row) {
    Json object = Json::object();
    object["display"] = row.display;
    object["id"] = row.id;
    if (row.missing) object["missing"] = true;
    object["name"] = row.name;
    object["numeric"] = row.numeric;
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

Json to_json(const EcuName& name) {
    return {{"acronym", name.acronym}, {"display", name.display}, {"name", name.name}};
}

Json identities_json(const EcuIdentities& identities) {
    // Starts as an array on purpose: a default Json is null, and a vehicle without identities
    // would then send null in place of []. The other lists built with push_back begin the same
    // way.
    Json array = Json::array();
    for (const auto& [address, identity] : identities) {
        Json object{{"address", address},
                    {"calibrationIds", texts_json(identity.calibration_ids)},
                    {"cvns", texts_json(identity.cvns)}};
        if (identity.name) object["ecuName"] = to_json(*identity.name);
        array.push_back(std::move(object));
    }
    return array;
}

Json to_json(const FreezeFrame& frame) {
    Json values = Json::array();
    // A frozen value carries five of a live row's members; the raw text, its lines and the numeric
    // and missing flags are not sent.
    for (const auto& row : frame.values)
        values.push_back({{"display", row.display},
                          {"id", row.id},
                          {"name", row.name},
                          {"unit", row.unit},
                          {"value", to_json(row.value)}});
    // Going through trouble_code_json gives the frame's code the same description and failure
    // members as an entry of the code lists; the values are then added to that object.
    Json out = trouble_code_json({frame.dtc, frame.failure_type});
    out["values"] = std::move(values);
    return out;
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

std::string live_next_text(const LiveNext& next) {
    std::string out;
    // Room for a usual answer, so that the many small appends seldom move the text; a longer one
    // still grows as needed.
    out.reserve(4096);
    out += "{";
    // The top-level members also stand in ascending order by hand: adapter, ecus, pids, queryPid,
    // timestamp. Only the first one passes true, which keeps the comma away from the opening
    // brace.
    put_key(out, "adapter", true);
    put_adapter(out, next.adapter);
    put_key(out, "ecus");
    // The span is named in full so that put_list can deduce its item type from the vector.
    put_list(out, std::span<const LiveEcu>(next.ecus), put_ecu);
    put_key(out, "pids");
    put_list(out, std::span<const PidRow>(next.rows), put_row);
    put_text_member(out, "queryPid", next.query_pid);
    put_text_member(out, "timestamp", next.timestamp);
    out += '}';
    return out;
}

Json connect_answer(const ConnectionProfile& profile, const ConnectedAttempt& attempt,
                    const VehicleSession& session) {
    Json adapters = adapters_answer();
    // The list of adapters itself is taken out; the remaining members of that answer are sent
    // under the same name.
    adapters.erase("adapters");
    Json vehicle = to_json(session.info);
    // Added here and not in to_json(VehicleInfo), which has just the info texts; the identities
    // per ECU are held separately by the session.
    vehicle["ecus"] = identities_json(session.ecu_identities);
    // The connection block mixes two sources: adapter, transport, autoEscalate and commandPlan
    // come from the profile that was asked for, port, baud and the protocol's id and elm from the
    // attempt that connected. The protocol's name is the link's label, the same text that the live
    // block shows.
    return {
        {"vehicle", std::move(vehicle)},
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
    // Support is sent as the words YES and NO, not as a boolean, so a reader has to compare text.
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

Json diagnostic_values(const MonitorStatus& status, const std::vector<TroubleCode>& confirmed,
                       const std::vector<TroubleCode>& pending,
                       const std::vector<TroubleCode>& permanent) {
    // The count is the one in the monitor status, not the length of the confirmed list, so the two
    // rows can differ, for example when the code list was not read whole.
    const int count = status.dtc_count;
    // With 6 achieved, 8 supported and 75 percent the text is "6 / 8 (75%)". The percentage is
    // taken as given and not worked out again here.
    const std::string readiness = std::to_string(status.readiness_achieved) + " / " +
                                  std::to_string(status.readiness_supported) + " (" +
                                  std::to_string(status.readiness_percent) + "%)";
    Json rows = Json::array();
    rows.push_back(mode01_row("mil-status", "Check Status", status.mil ? "ON" : "OFF"));
    // Only 1 takes the singular: 0 gives "0 DTCs", 1 gives "1 DTC".
    rows.push_back(mode01_row("stored-dtc-count", "Number of Stored DTCs",
                              std::to_string(count) + (count == 1 ? " DTC" : " DTCs")));
    rows.push_back(mode01_row("readiness-summary", "Readiness Complete", readiness));
    rows.push_back(
        mode01_row("ignition-monitor-type", "Monitor Type", std::string(status.ignition_type)));
    // The modes 03, 07 and 0A are the OBD services for confirmed, pending and permanent codes.
    // Rows are shown in the order they are pushed, as an array is not sorted the way object
    // members are.
    rows.push_back(code_list_row("confirmed-dtc-list", "03", "Confirmed DTCs", confirmed));
    rows.push_back(code_list_row("pending-dtc-list", "07", "Pending DTCs", pending));
    rows.push_back(code_list_row("permanent-dtc-list", "0A", "Permanent DTCs", permanent));
    return rows;
}

Json trouble_codes_json(std::span<const std::string> codes) {
    // Wraps the bare codes and hands them to the overload below, so both forms get their
    // descriptions from one place. The temporary lives until the call returns, which is long
    // enough for the span over it.
    return trouble_codes_json(plain_trouble_codes({codes.begin(), codes.end()}));
}

Json trouble_codes_json(std::span<const TroubleCode> codes) {
    Json list = Json::array();
    for (const auto& code : codes) list.push_back(trouble_code_json(code));
    return list;
}

Json diagnostics_answer(const std::vector<EcuDiagnostics>& ecus) {
    Json array = Json::array();
    for (const auto& ecu : ecus) {
        // The codes go out twice: as joined text in the display rows, and as objects with
        // descriptions under dtcs. Both are made from the same three lists, so they agree.
        Json object{{"address", ecu.address},
                    {"codesIncomplete", ecu.codes_incomplete},
                    {"diagnosticValues", diagnostic_values(ecu.monitors, ecu.confirmed,
                                                           ecu.pending, ecu.permanent)},
                    {"dtcs",
                     {{"confirmed", trouble_codes_json(ecu.confirmed)},
                      {"pending", trouble_codes_json(ecu.pending)},
                      {"permanent", trouble_codes_json(ecu.permanent)}}},
                    {"label", "ECU " + ecu.address},
                    {"monitors", to_json(ecu.monitors)}};
        if (ecu.name) object["ecuName"] = to_json(*ecu.name);
        // Left out when the ECU has no freeze frame, so its absence is the sign that there is
        // none.
        if (ecu.freeze_frame) object["freezeFrame"] = to_json(*ecu.freeze_frame);
        array.push_back(std::move(object));
    }
    return {{"catalog",
             {{"contractId", "diagnostic-right-pane-mode01-03"},
              {"title", "Diagnostic Right Pane Contract"}}},
            {"ecus", std::move(array)}};
}

Json clear_answer(const ClearOutcome& outcome) {
    // Acknowledging and refusing ECUs are listed apart, so a mixed outcome stays visible. The ok
    // member is a constant and does not depend on the refused list.
    return {{"acknowledged", texts_json(outcome.acknowledged)},
            {"message", outcome.message},
            {"ok", true},
            {"refused", texts_json(outcome.refused)}};
}

Json disconnect_answer(bool had_session) {
    // The answer is the same success with or without a session to end; hadSession alone tells the
    // two apart.
    return {{"connected", false}, {"hadSession", had_session}, {"ok", true}};
}

}  // namespace vq
