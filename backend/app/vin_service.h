#pragma once
// The web service the page asks for a VIN's make, model and year. The
// server only tells the page where it is and lets the page's security
// policy connect there; the backend itself never contacts it.
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace vq {

inline constexpr std::string_view DEFAULT_VIN_SERVICE = "https://vpic.nhtsa.dot.gov";

struct VinService {
    std::string base;    // "" when the lookup is disabled
    std::string origin;  // scheme, host and port of `base`; "" when disabled

    bool enabled() const { return !base.empty(); }
};

// An http or https URL without user name, password, query or fragment,
// e.g. "https://vpic.nhtsa.dot.gov" or "http://127.0.0.1:8080/vpic". The
// scheme and host come back in lower case and trailing slashes are dropped,
// so the page can append "/api/..." to the base. The empty text disables
// the lookup.
[[nodiscard]] Result<VinService> parse_vin_service(std::string_view url);

// The page's Content-Security-Policy: everything from the server itself,
// connections also to the VIN service, no framing, no plugins, no forms.
std::string page_security_policy(const VinService& vin_service);

// GET /api/app-info: {"version": the program's, "vinService": the base}.
Json app_info_answer(const VinService& vin_service);

}  // namespace vq
