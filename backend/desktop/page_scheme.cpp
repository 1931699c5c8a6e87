/*
 * Turns a page address into a compiled-in file. A request goes from answer_asset_request to
 * asset_path, which strips the origin, query and fragment and decodes the escapes, then to the
 * asset lookup; a failure at either step ends in the same 404. No state is kept between requests.
 */
#include "desktop/page_scheme.h"

#include <optional>

#include "app/page_assets.h"
#include "base/text.h"

namespace vq::desktop {
namespace {

constexpr std::string_view NOT_FOUND_BODY = "Not found";

std::optional<std::string> percent_decoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: in "a%4" the sign is at i = 1 and the size is 3,
        // so 3 >= 3 rejects the cut-off escape.
        if (i + 2 >= text.size()) return std::nullopt;
        auto byte = text::parse_hex_byte(text.substr(i + 1, 2));
        if (!byte) return std::nullopt;
        decoded.push_back(char(*byte));
        i += 2;
    }
    return decoded;
}

// "velquist://app/brand/a.svg?x#y" -> "brand/a.svg"
std::optional<std::string> asset_path(std::string_view uri) {
    const std::string prefix = std::string(PAGE_ORIGIN) + "/";
    if (!uri.starts_with(prefix)) return std::nullopt;
    std::string_view path = uri.substr(prefix.size());
    // Cut before decoding, so an escaped %3F stays part of the file name instead of starting a
    // query.
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) return std::string("index.html");
    return percent_decoded(path);
}

AssetAnswer not_found() {
    return {404, "Not Found", "text/plain; charset=utf-8", NOT_FOUND_BODY, {}};
}

}  // namespace

bool is_page_uri(std::string_view uri) {
    return uri.starts_with(std::string(PAGE_ORIGIN) + "/");
}

AssetAnswer answer_asset_request(std::string_view uri, const VinService& vin_service) {
    const auto path = asset_path(uri);
    if (!path) return not_found();
    const EmbeddedFile* file = find_page_asset(*path);
    if (!file) return not_found();
    AssetAnswer answer{200, "OK", page_asset_content_type(*path), file->data, {}};
    if (answer.content_type.starts_with("text/html"))
        answer.security_policy = page_security_policy(vin_service);
    return answer;
}

}  // namespace vq::desktop
