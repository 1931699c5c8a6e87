#include "app/vin_service.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

TEST(VinService, KeepsWebAddressesAndRefusesEverythingElse) {
    struct Case {
        std::string url, base, origin;  // empty base and origin with `refused`
        bool refused = false;
    } cases[] = {
        {"https://vpic.nhtsa.dot.gov", "https://vpic.nhtsa.dot.gov", "https://vpic.nhtsa.dot.gov"},
        {"HTTP://127.0.0.1:8080/VPIC/", "http://127.0.0.1:8080/VPIC", "http://127.0.0.1:8080"},
        {"http://[::1]:9/a%20b", "http://[::1]:9/a%20b", "http://[::1]:9"},
        {"", "", ""},
        {"ftp://vpic.nhtsa.dot.gov", "", "", true},
        {"javascript:alert(1)", "", "", true},
        {"vpic.nhtsa.dot.gov", "", "", true},
        {"https://user:secret@vpic.nhtsa.dot.gov", "", "", true},
        {"https://@vpic.nhtsa.dot.gov", "", "", true},
        {"https://", "", "", true},
        {"https://host:0", "", "", true},
        {"https://host:65536", "", "", true},
        {"https://host:", "", "", true},
        {"https://[::1", "", "", true},
        {"https://[not-v6]", "", "", true},
        {"https://host/a?q=1", "", "", true},
        {"https://host/#top", "", "", true},
        {"https://host/a b", "", "", true},
        {"https://host/a\"b", "", "", true},
        {"https://host/%zz", "", "", true},
        {"https://ho st", "", "", true},
        {"https://host;connect-src *", "", "", true},
    };
    for (const auto& c : cases) {
        auto service = parse_vin_service(c.url);
        if (c.refused) {
            EXPECT_FALSE(service) << c.url;
            continue;
        }
        ASSERT_TRUE(service) << c.url << ": " << service.error();
        EXPECT_EQ(service->base, c.base) << c.url;
        EXPECT_EQ(service->origin, c.origin) << c.url;
    }
}

TEST(VinService, PolicyLetsThePageConnectOnlyToItselfAndTheService) {
    const std::string rest =
        "; manifest-src 'self'; font-src 'self'; base-uri 'none'; form-action 'none'; "
        "frame-ancestors 'none'";
    const std::string start =
        "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; ";
    EXPECT_EQ(page_security_policy(*parse_vin_service("http://127.0.0.1:9/vpic")),
              start + "connect-src 'self' http://127.0.0.1:9" + rest);
    EXPECT_EQ(page_security_policy(VinService{}), start + "connect-src 'self'" + rest);
}

}  // namespace
}  // namespace vq
