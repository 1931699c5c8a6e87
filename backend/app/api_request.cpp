/*
 * Parses the target before moving it into the request beside the result.
 */
#include "app/api_request.h"

namespace vq {

ApiRequest parse_api_request(ApiMethod method, std::string target) {
    auto url = parse_localhost_url(target);
    return ApiRequest{method, std::move(target), std::move(url)};
}

}  // namespace vq
