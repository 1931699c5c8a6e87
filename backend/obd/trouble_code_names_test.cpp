/*
 * Checks the compiled-in trouble code table and the descriptions made from it. One test walks the
 * rows for shape, uniqueness and length, since the parser itself accepts any line with a tab. The
 * other two go through describe_trouble_code, first for codes the table must hold and then for
 * codes described by their structure or refused.
 */
#include "obd/trouble_code_names.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace vq {
namespace {

TEST(TroubleCodeTable, HoldsWellFormedUniqueCodesWithShortDescriptions) {
    const auto& table = trouble_code_table();
    // Guards against a table that was embedded empty or cut short, which the loop below would pass
    // without a single check.
    EXPECT_GE(table.size(), 300u);
    // Only upper-case hex digits are allowed, because the lookup compares the text exactly.
    const std::regex code_shape("[PCBU][0-3][0-9A-F]{3}");
    std::set<std::string> seen;
    for (const auto& [code, description] : table) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(std::regex_match(code, code_shape));
        // insert reports false for a code already seen. The lookup map would silently keep the
        // first row and hide the second.
        EXPECT_TRUE(seen.insert(code).second) << "listed twice";
        EXPECT_FALSE(description.empty());
        EXPECT_LE(description.size(), 90u);
        // The parser splits at the first tab, so a stray third column would show up here, inside
        // the description.
        EXPECT_EQ(description.find('\t'), std::string::npos);
        EXPECT_NE(description.back(), ' ');
    }
}

// Exact texts, so rewording one of these rows in the table means changing this list as well.
TEST(TroubleCodeTable, KnownCodesAndEachFamilyTheTableMustCover) {
    const struct {
        const char* code;
        const char* description;
    } cases[] = {
        {"P0171", "System too lean, bank 1"},
        {"P0301", "Cylinder 1 misfire detected"},
        {"P0312", "Cylinder 12 misfire detected"},
        {"P0420", "Catalyst efficiency below threshold, bank 1"},
        {"P0133", "Oxygen sensor slow response, bank 1 sensor 1"},
        {"P0207", "Injector circuit, cylinder 7"},
        {"P0296", "Cylinder 12 contribution or balance"},
        {"P0442", "Evaporative emission system: small leak detected"},
        {"P0562", "System voltage low"},
        {"P0700", "Transmission control system (the transmission module asks for the lamp)"},
        {"P242F", "Particulate filter restricted by ash"},
        {"U0100", "Lost communication with the engine control module A"},
        {"C0031", "Left front wheel speed sensor circuit"},
        {"B0001", "Driver frontal airbag stage 1 deployment control"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_trouble_code(c.code), c.description) << c.code;
}

// Neighbouring cases mark the borders: P3000 is the manufacturers' but P3400 is generic, and U0155
// still comes from the table while U0170 falls back to its group. X0100 fails on its letter and
// P01 on its length.
TEST(TroubleCodeTable, CodesOutsideTheTableAreDescribedByTheirStructure) {
    const struct {
        const char* code;
        const char* description;
    } cases[] = {
        {"P1234", "P1xxx: manufacturer-specific powertrain code"},
        {"P3000", "P3xxx: manufacturer-specific powertrain code"},
        {"P3400", "P34xx: generic powertrain code"},
        {"P2F00", "P2Fxx: generic powertrain code"},
        {"P0399", "P03xx: ignition system or misfire"},
        {"P0199", "P01xx: fuel and air metering"},
        {"P0899", "P08xx: transmission"},
        {"P0A80", "P0Axx: hybrid propulsion"},
        {"C0999", "C09xx: generic chassis code"},
        {"C1234", "C1xxx: manufacturer-specific chassis code"},
        {"B2AAA", "B2xxx: manufacturer-specific body code"},
        {"B3001", "B3xxx: reserved body code"},
        {"U0155", "Lost communication with the instrument cluster"},
        {"U0170", "U01xx: lost communication with a control module"},
        {"U0401", "U04xx: invalid data received"},
        {"U1000", "U1xxx: manufacturer-specific network code"},
        {"X0100", "Unknown trouble code"},
        {"P01", "Unknown trouble code"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_trouble_code(c.code), c.description) << c.code;
}

}  // namespace
}  // namespace vq
