/*
 * Runs parse_command_line over tables of arguments and compares the parsed request or the refusal
 * text. The cases cover the serve form and the desktop form, above all how --demo and
 * --vin-service together decide where VIN lookups go. An explicit address must win over the demo's
 * empty default whichever option comes first.
 */
#include "app/cli.h"

#include <gtest/gtest.h>

#include <vector>

namespace vq {
namespace {

// Takes a vector so that a case can be written as a braced list; it converts to the span the
// parser expects.
Result<CliRequest> parse(std::vector<std::string_view> arguments) {
    return parse_command_line(arguments);
}

TEST(CommandLine, VinServiceDefaultsToThePublicServiceButNotInADemo) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string base;
    } cases[] = {
        {{"serve"}, "https://vpic.nhtsa.dot.gov"},
        {{"serve", "--demo"}, ""},
        {{"serve", "--demo", "--vin-service", "http://127.0.0.1:9"}, "http://127.0.0.1:9"},
        {{"serve", "--vin-service", "http://127.0.0.1:9/", "--demo"}, "http://127.0.0.1:9"},
        {{"serve", "--vin-service", ""}, ""},
    };
    for (const auto& c : cases) {
        auto request = parse(c.arguments);
        ASSERT_TRUE(request) << request.error();
        // The argument count is printed to help find a failing case: 3, for example, can only be
        // the one with the empty address.
        EXPECT_EQ(request->serve.vin_service.base, c.base) << c.arguments.size();
    }
}

TEST(CommandLine, RefusesAVinServiceThatIsNoWebAddress) {
    // One address has a scheme that is not for the web, the other carries a user name and
    // password. Only the start of the message is compared, up to the colon before the reason.
    for (std::string_view url : {"file:///etc/passwd", "https://me:pw@vpic.nhtsa.dot.gov"}) {
        auto request = parse({"serve", "--vin-service", url});
        ASSERT_FALSE(request) << url;
        EXPECT_TRUE(
            request.error().starts_with("invalid --vin-service '" + std::string(url) + "': "))
            << request.error();
    }
    auto missing = parse({"serve", "--vin-service"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "option --vin-service needs a value");
}

// The same rules without the `serve` word. An empty argument list is valid too and gives the
// desktop form with the public service.
TEST(CommandLine, DesktopOptionsAndTheVinServiceTheyGiveThePage) {
    struct Case {
        std::vector<std::string_view> arguments;
        bool demo;
        std::string vin_service;
    };
    const Case cases[] = {
        {{}, false, "https://vpic.nhtsa.dot.gov"},
        // A demo reaches nothing outside the machine unless asked to.
        {{"--demo"}, true, ""},
        {{"--demo", "--vin-service", "http://127.0.0.1:8123"}, true, "http://127.0.0.1:8123"},
        {{"--vin-service", "", "--demo"}, true, ""},
        {{"--vin-service", "https://vpic.example"}, false, "https://vpic.example"},
    };
    for (const auto& c : cases) {
        auto request = parse(c.arguments);
        ASSERT_TRUE(request) << request.error();
        EXPECT_EQ(request->kind, CliRequest::Kind::desktop);
        EXPECT_EQ(request->demo, c.demo);
        EXPECT_EQ(vin_service_base(*request), c.vin_service);
    }
    auto scripted = parse({"--demo", "--test-script", "/tmp/t.js"});
    ASSERT_TRUE(scripted);
    EXPECT_EQ(scripted->desktop.test_script, "/tmp/t.js");
}

TEST(CommandLine, RefusesBadDesktopOptions) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string failure;
    };
    // The reason for the bad address is taken from parse_vin_service itself, so rewording it does
    // not break this test. Without the `serve` word, --port counts as an unknown option.
    const Case cases[] = {
        {{"--vin-service"}, "option --vin-service needs a value"},
        {{"--test-script"}, "option --test-script needs a value"},
        {{"--vin-service", "file:///etc/passwd"},
         "invalid --vin-service 'file:///etc/passwd': " +
             parse_vin_service("file:///etc/passwd").error()},
        {{"--demo", "--port", "1"}, "unknown option '--port'"},
    };
    for (const auto& c : cases) {
        auto request = parse(c.arguments);
        ASSERT_FALSE(request) << c.failure;
        EXPECT_EQ(request.error(), c.failure);
    }
    // The other forms are unchanged.
    ASSERT_TRUE(parse({"--version"}));
    EXPECT_EQ(parse({"--version"})->kind, CliRequest::Kind::version);
    EXPECT_EQ(parse({"serve", "--demo"})->kind, CliRequest::Kind::serve);
}


}  // namespace
}  // namespace vq
