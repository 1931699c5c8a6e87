#pragma once
// The page's own URI scheme. The window loads velquist://app/index.html and
// every file the page refers to from the files compiled into the program,
// so the desktop runtime opens no network port at all. Only this origin may
// use the command bridge.
#include <string>
#include <string_view>

#include "app/vin_service.h"

namespace vq::desktop {

inline constexpr std::string_view PAGE_SCHEME = "velquist";
inline constexpr std::string_view PAGE_ORIGIN = "velquist://app";
inline constexpr std::string_view PAGE_START_URI = "velquist://app/index.html";
// Web views match user scripts against this pattern.
inline constexpr std::string_view PAGE_URI_PATTERN = "velquist://app/*";

// True for every address of the page's origin (scheme and host exactly as
// the web view writes them: lower case).
bool is_page_uri(std::string_view uri);

struct AssetAnswer {
    int status = 200;
    std::string reason;        // "OK", "Not Found"
    std::string content_type;  // of the body
    std::string_view body;     // the compiled-in bytes, or a short text
    // Content-Security-Policy of an HTML page, else empty.
    std::string security_policy;
};

// What the scheme answers for `uri`: the compiled-in file, or 404 for other
// hosts, unknown files and malformed escapes. "/" is the start page. The
// page gets the same policy as from the local server: everything from its
// own origin, connections also to the VIN service, no frames.
AssetAnswer answer_asset_request(std::string_view uri, const VinService& vin_service);

}  // namespace vq::desktop
