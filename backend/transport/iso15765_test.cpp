/*
 * Checks CanId with a table of printed identifiers and a few values built directly. Each row is
 * parsed, and an accepted one is then asked for its width, role and matching request, which covers
 * the path from adapter text to the identifier that reaches one ECU. Rows without a width expect
 * the text to be refused.
 */
#include "transport/iso15765.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

TEST(CanId, PrintedIdentifiersParseByWidthAndRole) {
    struct Case {
        std::string_view printed;
        std::optional<CanIdWidth> width;
        CanIdRole role;
        std::optional<std::string> request;  // the physical request of a response
    };
    const Case cases[] = {
        {"7DF", CanIdWidth::bits11, CanIdRole::functional_request, {}},
        {"7E0", CanIdWidth::bits11, CanIdRole::physical_request, {}},
        {"7e8", CanIdWidth::bits11, CanIdRole::response, "7E0"},
        {"7EF", CanIdWidth::bits11, CanIdRole::response, "7E7"},
        {"7F0", CanIdWidth::bits11, CanIdRole::other, {}},
        {"010", CanIdWidth::bits11, CanIdRole::other, {}},
        {"18DB33F1", CanIdWidth::bits29, CanIdRole::functional_request, {}},
        {"18 DA F1 10", CanIdWidth::bits29, CanIdRole::response, "18DA10F1"},
        {"18DA18F1", CanIdWidth::bits29, CanIdRole::physical_request, {}},
        {"18DA1020", CanIdWidth::bits29, CanIdRole::other, {}},
        {"18DBF110", CanIdWidth::bits29, CanIdRole::other, {}},
        {"10", {}, CanIdRole::other, {}},        // a K-line source byte
        {"7E8A", {}, CanIdRole::other, {}},      // no printed width
        {"800", {}, CanIdRole::other, {}},       // beyond 11 bits
        {"20000000", {}, CanIdRole::other, {}},  // beyond 29 bits
        {"7G8", {}, CanIdRole::other, {}},
        {"", {}, CanIdRole::other, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        auto id = CanId::parse(c.printed);
        // A mismatch here ends the whole test, so the rows after it do not run.
        ASSERT_EQ(id.has_value(), c.width.has_value());
        // Refused text leaves no identifier to ask, so the role written in those rows is never
        // compared.
        if (!id) continue;
        EXPECT_EQ(id->width(), *c.width);
        EXPECT_EQ(id->role(), c.role);
        auto request = id->request_for_response();
        // Wrapping the text in an optional lets a missing request be compared too: 7EF must give
        // 7E7, while 7DF must give nothing.
        EXPECT_EQ(request ? std::optional(request->text()) : std::nullopt, c.request);
    }
}

TEST(CanId, TextIsTheWidthsDigitCount) {
    EXPECT_EQ(CanId::functional(CanIdWidth::bits11).text(), "7DF");
    EXPECT_EQ(CanId::functional(CanIdWidth::bits29).text(), "18DB33F1");
    EXPECT_EQ(CanId(0x10, CanIdWidth::bits11).text(), "010");
    // The width sets the padding, not the size of the value.
    EXPECT_EQ(CanId(0x7E0, CanIdWidth::bits29).text(), "000007E0");
    // Equality includes the width, so the same number at 11 and 29 bits is two different
    // identifiers.
    EXPECT_NE(CanId(0x7E0, CanIdWidth::bits29), CanId(0x7E0, CanIdWidth::bits11));
}

}  // namespace
}  // namespace vq
