#include "obd/trouble_codes.h"

#include "adapter/exchange.h"
#include "base/text.h"
#include "obd/live_data.h"

namespace vq {
namespace {

constexpr Millis READ_TIMEOUT{3000};
constexpr Millis CLEAR_TIMEOUT{2800};
constexpr std::string_view BRIDGE_ACKNOWLEDGED_ONLY = "Raw bridge data: OK";

// An empty answer (std::nullopt) when the request was acknowledged but nothing
// came back; the failure text otherwise.
Result<std::optional<AdapterResponse>> ask_for_codes(VehicleSession& session,
                                                     std::string_view service) {
    address_every_ecu(session);
    auto response = exchange(session.link, service, READ_TIMEOUT);
    if (response) return std::optional<AdapterResponse>(std::move(*response));
    if (response.error().find(BRIDGE_ACKNOWLEDGED_ONLY) != std::string::npos)
        return std::optional<AdapterResponse>();
    return std::unexpected(response.error());
}

ControlBytes control_bytes_of(const AdapterLink& link) {
    return link.pican2 ? ControlBytes::removed : ControlBytes::may_lead;
}

}  // namespace

Result<DtcMap> read_dtcs_by_ecu(VehicleSession& session, std::string_view service,
                                std::uint8_t response_byte) {
    auto response = ask_for_codes(session, service);
    if (!response) return std::unexpected(response.error());
    if (!*response) return DtcMap{};
    return dtcs_by_ecu(**response, response_byte, control_bytes_of(session.link));
}

Result<std::vector<std::string>> read_dtc_list(VehicleSession& session, std::string_view service,
                                               std::uint8_t response_byte) {
    auto response = ask_for_codes(session, service);
    if (!response) return std::unexpected(response.error());
    if (!*response) return std::vector<std::string>{};
    return dtc_list(**response, response_byte, control_bytes_of(session.link));
}

Result<Json> clear_dtcs(VehicleSession& session) {
    address_every_ecu(session);
    auto response = exchange(session.link, "04", CLEAR_TIMEOUT);
    if (!response) return std::unexpected(response.error());
    const std::string& raw = response->raw;
    std::string message;
    if (text::icontains(raw, "OK") || raw.find("44") != std::string::npos)
        message = "Emission-related DTCs cleared.";
    else
        message = raw.empty() ? "Clear command sent." : raw;
    return Json{{"message", message}, {"ok", true}};
}

}  // namespace vq
