#pragma once
// One request to an /api/ path, read once where it arrives: from the
// request head in `velquist serve`, from the api_get / api_post command's
// path in the window. The route table decides on it as it is; nothing
// reads the target again.
#include <string>

#include "base/result.h"
#include "base/url.h"

namespace vq {

enum class ApiMethod { get, post };

struct ApiRequest {
    ApiMethod method = ApiMethod::get;
    std::string target;     // path and query, as sent
    Result<ParsedUrl> url;  // the target read as http://localhost + target (WHATWG rules)
};

[[nodiscard]] ApiRequest parse_api_request(ApiMethod method, std::string target);

}  // namespace vq
