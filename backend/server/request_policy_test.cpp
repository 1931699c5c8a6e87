#include "server/request_policy.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

constexpr int PORT = 4173;

struct Case {
    std::string name;
    std::string method, target;
    HeaderFields fields;
    std::uint64_t body = 0;
    int expected = 0;  // the refusal's status; 0 when the request runs
};

TEST(RequestPolicy, RunsOnlyRequestsOfItsOwnPageAndOfScripts) {
    const HeaderFields own{{"Host", "127.0.0.1:4173"}};
    const auto with = [&own](HeaderFields more) {
        HeaderFields fields = own;
        fields.insert(fields.end(), more.begin(), more.end());
        return fields;
    };
    const std::uint64_t save_limit = RECORDING_SAVE_BODY_LIMIT;
    const Case cases[] = {
        {"curl GET", "GET", "/api/live", own},
        {"curl POST without body", "POST", "/api/session/disconnect", own},
        {"localhost name", "GET", "/api/live", {{"Host", "localhost:4173"}}},
        {"the page", "GET", "/api/live",
         with({{"Origin", "http://127.0.0.1:4173"}, {"Sec-Fetch-Site", "same-origin"}})},
        {"address typed by the user", "GET", "/api/adapters", with({{"Sec-Fetch-Site", "none"}})},
        {"foreign host", "GET", "/api/live", {{"Host", "attacker.example:4173"}}, 0, 403},
        {"other port", "GET", "/", {{"Host", "127.0.0.1:1"}}, 0, 403},
        {"no host", "GET", "/api/live", {}, 0, 403},
        {"two hosts", "GET", "/api/live", with({{"Host", "127.0.0.1:4173"}}), 0, 403},
        {"cross-site image", "GET", "/api/session?port=127.0.0.1:35999",
         with({{"Sec-Fetch-Site", "cross-site"}}), 0, 403},
        {"same-site server", "POST", "/api/mode/04/clear", with({{"Sec-Fetch-Site", "same-site"}}),
         0, 403},
        {"escaped API path", "GET", "/%61pi/recordings/read?name=x",
         with({{"Sec-Fetch-Site", "cross-site"}}), 0, 403},
        {"cross-site link to the page", "GET", "/", with({{"Sec-Fetch-Site", "cross-site"}})},
        {"foreign origin", "POST", "/api/mode/04/clear", with({{"Origin", "http://evil.example"}}),
         0, 403},
        {"null origin", "POST", "/api/mode/04/clear", with({{"Origin", "null"}}), 0, 403},
        {"https origin", "GET", "/api/live", with({{"Origin", "https://127.0.0.1:4173"}}), 0, 403},
        {"HEAD on the API", "HEAD", "/api/session", own, 0, 405},
        {"PUT on the API", "PUT", "/api/session", own, 0, 405},
        {"HEAD on the page", "HEAD", "/", own},
        {"POST on the page", "POST", "/", own, 0, 405},
        {"body on a GET", "GET", "/api/live", own, 1, 413},
        {"body on another POST", "POST", "/api/session/disconnect", own, 1, 413},
        {"recording at the limit", "POST", "/api/recordings/save", own, save_limit},
        {"recording over the limit", "POST", "/api/recordings/save", own, save_limit + 1, 413},
    };
    const RequestPolicy policy("127.0.0.1", PORT);
    for (const auto& c : cases) {
        RequestHead head;
        head.method = c.method;
        head.target = c.target;
        head.fields = c.fields;
        auto refusal = policy.check(head, c.body);
        EXPECT_EQ(refusal ? refusal->status : 0, c.expected) << c.name;
    }
}

TEST(RequestPolicy, OwnAddressOnIpv6IsInBrackets) {
    const RequestPolicy policy("::1", PORT);
    EXPECT_TRUE(policy.host_allowed("[::1]:4173"));
    EXPECT_TRUE(policy.origin_allowed("http://[::1]:4173"));
    EXPECT_FALSE(policy.host_allowed("::1:4173"));
    EXPECT_FALSE(policy.origin_allowed("http://127.0.0.1:4173"));
}

}  // namespace
}  // namespace vq
