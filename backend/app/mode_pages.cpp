/*
 * Builds the page document for one J1979 mode. The code is upper-cased and matched, then the work
 * goes to a live read, a trouble-code read, the session's stored vehicle information or a fixed
 * document. Nearly all pages start from the same mode and title pair and add their own members; a
 * failed read returns its error before a page is started.
 */
#include "app/mode_pages.h"

#include "adapter/j1979.h"
#include "app/answers_json.h"
#include "base/text.h"
#include "obd/live_data.h"
#include "obd/trouble_codes.h"
#include "obd/uds_trouble_codes.h"

namespace vq {
namespace {

Json page(std::string_view mode, std::string_view title) {
    return {{"mode", mode}, {"title", title}};
}

// Reuses the live answer and takes just the rows, the ECUs and the monitors from it, so the
// adapter, obd and timestamp members do not reach this page.
Result<Json> live_page(VehicleSession& session, const CatalogSnapshot& catalog) {
    auto snapshot = read_live(session, catalog);
    if (!snapshot) return std::unexpected(snapshot.error());
    Json live = live_answer(*snapshot);
    Json doc = page("01", "Current Powertrain Data");
    // This list comes from the catalog, not from the snapshot's own supported PIDs, so it does not
    // tell what this car supports.
    doc["supportedPids"] = catalog.codes_or_fallback();
    doc["ecus"] = std::move(live["ecus"]);
    doc["pids"] = std::move(live["pids"]);
    doc["monitors"] = std::move(live["monitors"]);
    return doc;
}

// On OBD on UDS the same list comes from ReadDTCInformation, with failure types.
Result<std::vector<TroubleCode>> code_list(VehicleSession& session, std::string_view mode,
                                           std::uint8_t response_byte) {
    // The UDS read picks its list by mode alone; response_byte matters just for the classic read
    // below.
    if (session.application == ObdApplication::on_uds) return read_uds_code_list(session, mode);
    auto codes = read_dtc_list(session, mode, response_byte);
    if (!codes) return std::unexpected(codes.error());
    // Classic codes arrive as plain strings and are wrapped here, so both kinds of vehicle give
    // code_page the same type.
    return plain_trouble_codes(*codes);
}

// The response byte has to belong to the same mode: the two are passed separately and nothing here
// checks that they match.
Result<Json> code_page(VehicleSession& session, std::string_view mode, std::string_view title,
                       std::uint8_t response_byte) {
    auto codes = code_list(session, mode, response_byte);
    if (!codes) return std::unexpected(codes.error());
    Json doc = page(mode, title);
    doc["dtcs"] = trouble_codes_json(*codes);
    return doc;
}

// Works from the information already held in the session, so it reflects the connect even if the
// vehicle has changed since.
Json vehicle_page(const VehicleInfo& info) {
    Json doc = page("09", "Vehicle Information");
    doc["vehicle"] = to_json(info);
    return doc;
}

// Adds one named member to the common page; the caller picks the name, such as "sensors" for Mode
// 05.
Json fixed_page(std::string_view mode, std::string_view title, std::string_view member,
                Json value) {
    Json doc = page(mode, title);
    doc[std::string(member)] = std::move(value);
    return doc;
}

}  // namespace

Result<Json> read_mode_page(VehicleSession& session, const CatalogSnapshot& catalog,
                            std::string_view code) {
    // Makes "0a" match "0A", and the page then reports the upper-case form. Nothing is padded, so
    // "1" does not match "01" and falls through to the error document. The helpers below receive
    // views into this string, which outlives their calls.
    const std::string mode = text::to_upper(code);
    if (mode == "01") return live_page(session, catalog);
    if (mode == "02")
        return fixed_page(mode, "Freeze Frame Data", "frame",
                          {{"coolantTemp", "--"},
                           {"dtc", "Unavailable"},
                           {"engineLoad", "--"},
                           {"fuelSystem", "--"},
                           {"rpm", "--"},
                           {"speed", "--"}});
    if (mode == "03")
        return code_page(session, mode, "Stored Diagnostic Trouble Codes",
                         j1979::CONFIRMED_DTCS_RESPONSE);
    // Describes the clear page and clears nothing; a request for this page leaves the trouble
    // codes alone.
    if (mode == "04") {
        Json doc = page(mode, "Clear/Reset Emission Data");
        doc["available"] = true;
        doc["locked"] = false;
        return doc;
    }
    // Json::array() makes the empty list print as [], where a default Json would print null.
    if (mode == "05") return fixed_page(mode, "Oxygen Sensor Monitoring", "sensors", Json::array());
    if (mode == "06") return fixed_page(mode, "On-board Monitoring Tests", "tests", Json::array());
    if (mode == "07")
        return code_page(session, mode, "Pending Diagnostic Trouble Codes",
                         j1979::PENDING_DTCS_RESPONSE);
    if (mode == "08") return fixed_page(mode, "Control Operation", "controls", Json::array());
    if (mode == "09") return vehicle_page(session.info);
    if (mode == "0A")
        return code_page(session, mode, "Permanent Diagnostic Trouble Codes",
                         j1979::PERMANENT_DTCS_RESPONSE);
    return Json{{"error", "Unsupported J1979 mode"}};
}

}  // namespace vq
