/*
 * Finds the supply voltage, asking the adapter first and the vehicle second. Only when the
 * adapter's reading succeeds but holds no number is PID 0142 requested and decoded through
 * decode_pid. A failed request in either step is passed on as its error, while an answer without
 * data becomes 0.0.
 */
#include "obd/supply_voltage.h"

#include "adapter/vehicle_dialogue.h"
#include "adapter/j1979.h"
#include "base/text.h"
#include "obd/answer_reading.h"
#include "obd/counted_request.h"
#include "obd/live_requests.h"
#include "obd/pid_rows.h"

namespace vq {
namespace {

constexpr Millis PID_TIMEOUT{2200};
constexpr std::string_view VOLTAGE_PID = "0142";
// Must name the same PID as the text above: the text makes the request, the byte picks out its
// answers.
constexpr std::uint8_t VOLTAGE_PID_BYTE = j1979::PID_MODULE_VOLTAGE;

// Which number type arrives depends on the decode rule; the built-in formula turns 30 34 into the
// double 12.34. Texts and null count as 0.0.
double number_or_zero(const PidValue& value) {
    if (const auto* whole = std::get_if<std::int64_t>(&value)) return double(*whole);
    if (const auto* number = std::get_if<double>(&value)) return *number;
    if (const auto* json = std::get_if<Json>(&value); json && json->is_number())
        return json->get<double>();
    return 0.0;
}

Result<double> control_module_voltage(AdapterLink& link, const CatalogSnapshot& catalog,
                                      ObdApplication application) {
    auto response =
        request_vehicle(link, live_request(application, {std::string(VOLTAGE_PID)}), PID_TIMEOUT);
    if (!response) return std::unexpected(response.error());

    const std::string upper = text::to_upper(response->raw);
    // Checked before the answers are read, or such a reply would end as the failure below.
    if (upper.find("NO DATA") != std::string::npos ||
        upper.find("UNABLE TO CONNECT") != std::string::npos)
        return 0.0;

    std::optional<PidRow> row;
    for (const auto& answer : live_answers(link, application, *response, VOLTAGE_PID_BYTE)) {
        auto data = live_pid_data(application, answer.message, VOLTAGE_PID_BYTE);
        if (!data || !answer.address) continue;
        auto decoded = decode_pid(catalog, VOLTAGE_PID, *data, response->raw,
                                  lines_of_ecu(*response, *answer.address));
        // The first answer that decodes wins; later ones do not replace it.
        if (decoded && !row) row = std::move(decoded);
    }
    if (!row) {
        if (response->raw.empty()) return 0.0;
        Failure unread{
            FailureKind::device,
            "PID " + std::string(VOLTAGE_PID) +
                " response did not include an ECU header. Raw response: " + response->raw,
            {},
            {}};
        unread.raw_response = response->raw;
        return fail(std::move(unread));
    }
    return number_or_zero(row->value);
}

}  // namespace

Result<double> read_supply_voltage(AdapterLink& link, const CatalogSnapshot& catalog,
                                   ObdApplication application) {
    auto measured = dialogue_for(link).adapter_voltage(link);
    if (!measured) return std::unexpected(measured.error());
    // The Result was checked above; this tests the reading inside it.
    if (*measured) return **measured;
    return control_module_voltage(link, catalog, application);
}

}  // namespace vq
