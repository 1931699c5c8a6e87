/*
 * Checks the command-line parser through tables of argument lists, each paired with the expected
 * option values or failure text. The serve and desktop forms get separate tests because their
 * options land in separate members of the request. Each test asserts success or failure before it
 * looks at the value or the error, as reading the wrong side of a Result would be invalid.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <vector>

namespace vq {
namespace {

// Lets a test pass a braced list; the vector becomes a span that is valid only during this call.
Result<CliRequest> parse(std::vector<std::string_view> arguments) {
    return parse_command_line(arguments);
}

TEST(CommandLine, VinServiceDefaultsToThePublicServiceButNotInADemo) {
    struct Case {
        std::vector<std::string_view> arguments;
        // A base given with a trailing slash is expected back without it. An explicit service wins
        // over the demo's empty default, whichever option comes first.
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
        EXPECT_EQ(request->serve.vin_service.base, c.base) << c.arguments.size();
    }
}

TEST(CommandLine, RefusesAVinServiceThatIsNoWebAddress) {
    for (std::string_view url : {"file:///etc/passwd", "https://me:pw@vpic.nhtsa.dot.gov"}) {
        auto request = parse({"serve", "--vin-service", url});
        ASSERT_FALSE(request) << url;
        // Only the start is compared, so the reason after the colon can be reworded without
        // breaking the test.
        EXPECT_TRUE(
            request.error().text.starts_with("invalid --vin-service '" + std::string(url) + "': "))
            << request.error();
    }
    // The option comes last with nothing after it, which fails, while an explicit empty value is
    // accepted and gives an empty base.
    auto missing = parse({"serve", "--vin-service"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "option --vin-service needs a value");
}

TEST(CommandLine, TheDesktopProgramTakesTheVinServiceAsServeDoes) {
    struct Case {
        std::vector<std::string_view> arguments;
        bool demo;
        std::string base;
    } cases[] = {
        {{}, false, "https://vpic.nhtsa.dot.gov"},
        {{"--demo"}, true, ""},
        {{"--demo", "--vin-service", "http://127.0.0.1:9/"}, true, "http://127.0.0.1:9"},
        {{"--vin-service", "", "--demo"}, true, ""},
    };
    for (const auto& c : cases) {
        auto request = parse(c.arguments);
        ASSERT_TRUE(request) << request.error();
        EXPECT_EQ(request->kind, CliRequest::Kind::desktop);
        EXPECT_EQ(request->demo, c.demo);
        EXPECT_EQ(request->desktop.vin_service.base, c.base) << c.arguments.size();
    }
    auto scripted = parse({"--demo", "--test-script", "/tmp/t.js"});
    ASSERT_TRUE(scripted) << scripted.error();
    EXPECT_EQ(scripted->desktop.test_script, "/tmp/t.js");
    // Must stay unset here, since main() opens an app window as soon as a browser is given.
    EXPECT_FALSE(scripted->desktop.browser);
    auto app_window = parse({"--browser", "C:\\Tools\\browser.exe", "--demo"});
    ASSERT_TRUE(app_window) << app_window.error();
    EXPECT_EQ(app_window->desktop.browser, "C:\\Tools\\browser.exe");
    EXPECT_TRUE(app_window->demo);
}

TEST(CommandLine, RefusesBadDesktopOptions) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string failure;
    } cases[] = {
        {{"--vin-service"}, "option --vin-service needs a value"},
        {{"--test-script"}, "option --test-script needs a value"},
        {{"--demo", "--browser"}, "option --browser needs a value"},
        {{"--demo", "--port", "1"}, "unknown option '--port'"},
    };
    for (const auto& c : cases) {
        auto request = parse(c.arguments);
        ASSERT_FALSE(request) << c.failure;
        EXPECT_EQ(request.error().text, c.failure);
    }
    auto not_web = parse({"--vin-service", "file:///etc/passwd"});
    ASSERT_FALSE(not_web);
    EXPECT_TRUE(not_web.error().text.starts_with("invalid --vin-service 'file:///etc/passwd': "))
        << not_web.error();
}

}  // namespace
}  // namespace vq
