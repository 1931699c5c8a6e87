/*
 * Checks which requests the policy lets run, and how the launch secret is made, compared and
 * handed to the browser. The main table builds a head by hand for each row, passes it to one
 * shared policy and compares the status of the refusal. Because the policy stops at its first
 * objection, a row's status also shows which check caught it. The remaining tests cover the IPv6
 * form of the server's own address, fresh secrets, and the page load that trades a token in the
 * address for a cookie.
 */
#include "server/request_policy.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

constexpr int PORT = 4173;
// Must stay above BEARER and COOKIE: objects in one source file are initialised in the order they
// are defined, and both read this one. It is as long as a generated secret.
const LaunchSecret SECRET(std::string(64, 'a'));
const std::string BEARER = "Bearer " + SECRET.text();
// The secret stands second, so the lookup has to get past another cookie. The number in the name
// has to equal PORT.
const std::string COOKIE = "theme=dark; velquist-token-4173=" + SECRET.text();

// Rows may leave out the last two members, which then mean no body and a request that runs.
struct Case {
    std::string name;
    std::string method, target;
    HeaderFields fields;
    std::uint64_t body = 0;
    int expected = 0;  // the refusal's status; 0 when the request runs
};

TEST(RequestPolicy, RunsOnlyRequestsOfItsOwnPageAndOfScripts) {
    const HeaderFields host{{"Host", "127.0.0.1:4173"}};
    const HeaderFields own{{"Host", "127.0.0.1:4173"}, {"Authorization", BEARER}};
    // Adds to a copy of the list that has a Host but no secret, for rows about the secret itself.
    const auto with_host = [&host](HeaderFields more) {
        HeaderFields fields = host;
        fields.insert(fields.end(), more.begin(), more.end());
        return fields;
    };
    // Adds to a copy that already passes the host and secret checks, so the added field decides
    // the result. Adding Host here gives the request two of them.
    const auto with = [&own](HeaderFields more) {
        HeaderFields fields = own;
        fields.insert(fields.end(), more.begin(), more.end());
        return fields;
    };
    const std::uint64_t save_limit = RECORDING_SAVE_BODY_LIMIT;
    // The checks run in the order host, origin, fetch metadata, secret, method, body. A cookie
    // sent with Sec-Fetch-Site "none" gets 401 and not 403, because "none" passes the fetch check
    // and the secret check then rejects the cookie. "/%61pi/" decodes to "/api/"; matched
    // undecoded it would count as a page and run. A save of 4194304 bytes runs, one byte more gets
    // 413.
    const Case cases[] = {
        {"curl GET", "GET", "/api/live", own},
        {"curl POST without body", "POST", "/api/session/disconnect", own},
        {"localhost name", "GET", "/api/live",
         {{"Host", "localhost:4173"}, {"Authorization", BEARER}}},
        // The launch secret.
        {"no secret", "GET", "/api/app-info", host, 0, 401},
        {"no secret, with a body", "POST", "/api/recordings/save", host, 1, 401},
        {"wrong secret", "GET", "/api/live",
         with_host({{"Authorization", "Bearer " + std::string(64, 'b')}}), 0, 401},
        {"secret cut short", "GET", "/api/live",
         with_host({{"Authorization", "Bearer " + std::string(63, 'a')}}), 0, 401},
        {"bearer in any case", "GET", "/api/live",
         with_host({{"Authorization", "bearer " + SECRET.text()}})},
        {"the page's cookie", "GET", "/api/live",
         with_host({{"Cookie", COOKIE}, {"Sec-Fetch-Site", "same-origin"}})},
        {"cookie on a link from outside the browser", "GET", "/api/session?port=127.0.0.1:1",
         with_host({{"Cookie", COOKIE}, {"Sec-Fetch-Site", "none"}}), 0, 401},
        {"another port's cookie", "GET", "/api/live",
         with_host({{"Cookie", "velquist-token-4174=" + SECRET.text()}}), 0, 401},
        {"the page without a secret", "GET", "/", host},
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
    // The policy keeps a pointer to the secret, which is why it is given the namespace-level one
    // and not a temporary.
    const RequestPolicy policy("127.0.0.1", PORT, SECRET);
    for (const auto& c : cases) {
        RequestHead head;
        head.method = c.method;
        head.target = c.target;
        head.fields = c.fields;
        auto refusal = policy.check(head, c.body);
        // 0 stands for "no refusal", matching the default of expected.
        EXPECT_EQ(refusal ? refusal->status : 0, c.expected) << c.name;
    }
}

TEST(RequestPolicy, OwnAddressOnIpv6IsInBrackets) {
    // A colon in the listening address makes the policy put it in brackets before adding the port.
    const RequestPolicy policy("::1", PORT, SECRET);
    EXPECT_TRUE(policy.host_allowed("[::1]:4173"));
    EXPECT_TRUE(policy.origin_allowed("http://[::1]:4173"));
    // Without brackets the port cannot be told from the address, so this spelling does not match.
    EXPECT_FALSE(policy.host_allowed("::1:4173"));
    // The IPv4 loopback address is foreign to a server listening on ::1, although both are the
    // same machine.
    EXPECT_FALSE(policy.origin_allowed("http://127.0.0.1:4173"));
}

TEST(LaunchSecret, IsFreshHexadecimalEachLaunch) {
    auto first = LaunchSecret::generate();
    auto second = LaunchSecret::generate();
    // Generation can fail, and the lines below dereference both results.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text().size(), 64u);
    EXPECT_EQ(first->text().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first->text(), second->text());
    EXPECT_TRUE(first->matches(first->text()));
    EXPECT_FALSE(first->matches(second->text()));
    EXPECT_FALSE(LaunchSecret("").matches(""));
}

// The address `serve` prints becomes a cookie and the same address without
// the secret; a wrong or missing secret is no page load of that kind.
TEST(LaunchSecret, PageLoadWithTheSecretSetsTheCookieAndDropsIt) {
    // Only the token is taken out; other parameters keep their order, and a query left empty loses
    // its "?" too. "tokens" shows that the name must match in full, not just at its start.
    const struct {
        std::string target;
        std::string location;  // empty: no redirect
    } cases[] = {
        {"/?token=" + SECRET.text(), "/"},
        {"/index.html?a=1&token=" + SECRET.text() + "&b=2", "/index.html?a=1&b=2"},
        {"/?token=" + std::string(64, 'b'), ""},
        {"/?tokens=" + SECRET.text(), ""},
        {"/", ""},
    };
    for (const auto& c : cases) {
        RequestHead head;
        head.method = "GET";
        head.target = c.target;
        const auto answer = secret_page_load_answer(head, SECRET, PORT);
        // An answer must exist exactly when the row names a location. A mismatch ends the whole
        // test, not just this row.
        ASSERT_EQ(answer.has_value(), !c.location.empty()) << c.target;
        if (!answer) continue;
        EXPECT_TRUE(answer->starts_with("HTTP/1.1 303 See Other\r\n")) << *answer;
        // The line ends on both sides pin the complete value: "Location: /" followed by a leftover
        // "?token=" would not match.
        EXPECT_NE(answer->find("\r\nLocation: " + c.location + "\r\n"), std::string::npos)
            << *answer;
        // Browsers share cookies between the ports of a host, so the port in the name keeps
        // servers on different ports apart.
        EXPECT_NE(answer->find("\r\nSet-Cookie: velquist-token-4173=" + SECRET.text() +
                               "; Path=/; HttpOnly; SameSite=Strict\r\n"),
                  std::string::npos)
            << *answer;
    }
}

}  // namespace
}  // namespace vq
