// The parts of the desktop window that need no display: the page scheme,
// the navigation rules, the bridge messages, the injected script, download
// names, the resize band and the context thread. The window itself is tested
// under Xvfb in tests/desktop/.
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>

#include "base/panic.h"
#include "desktop/bridge_protocol.h"
#include "desktop/context_thread.h"
#include "desktop/desktop_context.h"
#include "desktop/downloads.h"
#include "desktop/navigation_policy.h"
#include "desktop/page_scheme.h"
#include "desktop/window_chrome.h"

namespace vq::desktop {
namespace {

// A default-made service, for requests where the check does not look at the policy built from one.
const VinService NO_VIN_SERVICE{};

// The index page is fetched once and its body then serves as the reference for the other spellings
// of its address, so those checks compare bodies instead of repeating the markup.
TEST(PageScheme, ServesTheCompiledInPageWithItsContentTypeAndPolicy) {
    const auto vpic = parse_vin_service("https://vpic.nhtsa.dot.gov");
    ASSERT_TRUE(vpic);
    const AssetAnswer index = answer_asset_request("velquist://app/index.html", *vpic);
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.content_type, "text/html; charset=utf-8");
    EXPECT_NE(index.body.find("<title>Velquist</title>"), std::string_view::npos);
    // The policy is checked against the function that builds it and then against a literal,
    // because the first comparison alone would still pass if that function left the service out.
    EXPECT_EQ(index.security_policy, page_security_policy(*vpic));
    EXPECT_NE(index.security_policy.find("connect-src 'self' https://vpic.nhtsa.dot.gov"),
              std::string::npos);

    // The bare origin, a query and a fragment all reach the same file.
    for (const char* uri : {"velquist://app/", "velquist://app/index.html?x=1#top"})
        EXPECT_EQ(answer_asset_request(uri, NO_VIN_SERVICE).body, index.body) << uri;
    // %69 is the letter i, so this passes only if the path is percent-decoded before the file is
    // looked up.
    EXPECT_EQ(answer_asset_request("velquist://app/%69ndex.html", NO_VIN_SERVICE).body, index.body);

    // Scripts carry no policy of their own. The empty string matters to on_page_request in
    // main_window.cpp, which then leaves the header out altogether.
    const AssetAnswer script = answer_asset_request("velquist://app/main.js", NO_VIN_SERVICE);
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(script.security_policy, "");
}

// The list covers an unknown name, a path with a parent step, two foreign hosts (one merely
// beginning with "app"), two broken escapes and a foreign scheme. In "%2." the second digit is no
// hex digit, and the lone "%" at the end has no digits at all. Each must get the plain 404 answer.
TEST(PageScheme, AnswersNotFoundForEverythingElse) {
    for (const char* uri : {
             "velquist://app/missing.js",
             "velquist://app/../index.html",
             "velquist://other/index.html",
             "velquist://app.evil/index.html",
             "velquist://app/index%2.html",
             "velquist://app/index.html%",
             "http://app/index.html",
         }) {
        const AssetAnswer answer = answer_asset_request(uri, NO_VIN_SERVICE);
        EXPECT_EQ(answer.status, 404) << uri;
        EXPECT_EQ(answer.body, "Not found") << uri;
    }
}

TEST(NavigationPolicy, KeepsTheWindowOnThePage) {
    struct Case {
        const char* uri;
        Initiator initiator;
        NavigationVerdict verdict;
    };
    const Case cases[] = {
        {"velquist://app/index.html", Initiator::other, NavigationVerdict::allow},
        {"about:srcdoc", Initiator::other, NavigationVerdict::allow},
        {"about:blank", Initiator::other, NavigationVerdict::allow},
        {"blob:velquist://app/5d1c", Initiator::user_click, NavigationVerdict::download},
        {"data:text/csv,a,b", Initiator::other, NavigationVerdict::download},
        {"https://vpic.nhtsa.dot.gov/", Initiator::user_click, NavigationVerdict::open_externally},
        {"HTTP://127.0.0.1:4173/", Initiator::user_click, NavigationVerdict::open_externally},
        {"mailto:help@example.org", Initiator::user_click, NavigationVerdict::open_externally},
        // A script that sends the window elsewhere by itself gets nowhere.
        {"https://example.org/", Initiator::other, NavigationVerdict::refuse},
        {"http://127.0.0.1:4173/", Initiator::other, NavigationVerdict::refuse},
        {"velquist://other/index.html", Initiator::user_click, NavigationVerdict::refuse},
        {"file:///etc/passwd", Initiator::user_click, NavigationVerdict::refuse},
        {"javascript:alert(1)", Initiator::user_click, NavigationVerdict::refuse},
        {"", Initiator::other, NavigationVerdict::refuse},
    };
    for (const auto& c : cases) EXPECT_EQ(judge_navigation(c.uri, c.initiator), c.verdict) << c.uri;
}

// The raw literal stops just before the token and an ordinary literal adds the closing quote and
// brace, which is how the token gets into the message here and in the tests below.
TEST(BridgeProtocol, ReadsACallThatCarriesTheToken) {
    const std::string token = new_bridge_token();
    EXPECT_EQ(token.size(), 32u);
    EXPECT_NE(token, new_bridge_token());

    auto call = read_bridge_call(
        R"({"args":{"path":"/api/adapters"},"command":"api_get","token":")" + token + "\"}", token);
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->command, "api_get");
    EXPECT_EQ(call->arguments, (Json{{"path", "/api/adapters"}}));

    // Leaving out "args" is allowed and yields JSON null, not an empty object, so whatever reads
    // the arguments has to expect null.
    auto without_arguments =
        read_bridge_call(R"({"command":"scanner_status","token":")" + token + "\"}", token);
    ASSERT_TRUE(without_arguments);
    EXPECT_TRUE(without_arguments->arguments.is_null());
}

// The four messages have no token, one whose last digit is e instead of f, the first 16 characters
// of the right one, and a number. They must all fail with the same text, so the answer does not
// tell how close a guess came.
TEST(BridgeProtocol, RefusesCallsWithoutTheRightToken) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    for (const std::string message : {
             R"({"command":"api_get","args":{"path":"/api/adapters"}})",
             R"({"command":"api_get","token":"0123456789abcdef0123456789abcdee"})",
             R"({"command":"api_get","token":"0123456789abcdef"})",
             R"({"command":"api_get","token":42})",
         }) {
        auto call = read_bridge_call(message, token);
        ASSERT_FALSE(call) << message;
        EXPECT_EQ(call.error().text, FOREIGN_CALL_FAILURE) << message;
    }
    // A window whose token is empty accepts nobody, not even an empty token.
    EXPECT_FALSE(read_bridge_call(R"({"command":"scanner_status","token":""})", ""));

    // These fail for their form: no JSON, no object, no command, or a command that is not a
    // string. The last two carry the right token, so their failure must read differently from that
    // of a foreign call.
    for (const std::string& message :
         std::vector<std::string>{"not json", "[1,2]", R"({"token":")" + token + "\"}",
                                  R"({"command":7,"token":")" + token + "\"}"}) {
        auto call = read_bridge_call(message, token);
        ASSERT_FALSE(call) << message;
        EXPECT_TRUE(call.error().text.starts_with("Velquist bridge: ")) << call.error();
        EXPECT_NE(call.error().text, FOREIGN_CALL_FAILURE) << message;
    }
}

// Gestures need the token just as calls do, and the right token does not help an unknown name:
// "close" is refused with it.
TEST(BridgeProtocol, ReadsWindowGestures) {
    const std::string token = "feedfacefeedfacefeedfacefeedface";
    auto drag = read_window_gesture(R"({"gesture":"start-drag","token":")" + token + "\"}", token);
    ASSERT_TRUE(drag);
    EXPECT_EQ(*drag, WindowGesture::start_drag);
    auto toggle =
        read_window_gesture(R"({"gesture":"toggle-maximize","token":")" + token + "\"}", token);
    ASSERT_TRUE(toggle);
    EXPECT_EQ(*toggle, WindowGesture::toggle_maximize);
    EXPECT_FALSE(read_window_gesture(R"({"gesture":"start-drag"})", token));
    EXPECT_FALSE(read_window_gesture(R"({"gesture":"close","token":")" + token + "\"}", token));
}

// The quotes inside the address must arrive in the script as \" because a bare quote would end the
// string literal early and break the whole script. The raw literal below holds those backslashes
// as they stand.
TEST(BridgeScript, CarriesTheTokenAndTheVinServiceAsStringLiterals) {
    const std::string script = bridge_script("abc123", "http://127.0.0.1:9/\"quoted\"");
    EXPECT_NE(script.find(R"(const token = "abc123";)"), std::string::npos);
    EXPECT_NE(script.find(R"(const vinService = "http://127.0.0.1:9/\"quoted\"";)"),
              std::string::npos);
    // A remaining @VELQUIST_ would be a placeholder that was not filled in.
    EXPECT_EQ(script.find("@VELQUIST_"), std::string::npos);
    EXPECT_NE(script.find("velquistBridge"), std::string::npos);
}

TEST(DesktopContext, GivesThePageTheVinServiceItWasGiven) {
    for (const std::string expected : {"https://vpic.nhtsa.dot.gov", "", "http://127.0.0.1:8123"}) {
        DesktopOptions options;
        options.vin_service = *parse_vin_service(expected);
        auto context = build_desktop_context(options);
        ASSERT_TRUE(context);
        EXPECT_NE(context->bridge_script.find("const vinService = \"" + expected + "\";"),
                  std::string::npos)
            << expected;
        EXPECT_EQ(context->vin_service.base, expected);
        // DesktopShell::run gives this same token to the bridge host, so a script holding a
        // different one would have its calls refused.
        EXPECT_NE(context->bridge_script.find(context->bridge_token), std::string::npos);
        EXPECT_EQ(context->start_uri, "velquist://app/index.html");
        EXPECT_NE(context->icon_svg.find("<svg"), std::string_view::npos);
    }
}

// An unreadable script has to fail while the context is built, before there is a window. Only the
// start of the message is compared, which leaves room for a reason after the path.
TEST(DesktopContext, FailsWhenTheTestScriptCannotBeRead) {
    DesktopOptions options;
    options.test_script = "/nonexistent/velquist-test.js";
    auto context = build_desktop_context(options);
    ASSERT_FALSE(context);
    EXPECT_TRUE(
        context.error().text.starts_with("test script: cannot read /nonexistent/velquist-test.js"))
        << context.error();
}

// The steps share one folder and depend on their order, since each reservation leaves a file
// behind that later ones must step around. Thus the empty name takes "download", and ".." then has
// to become "download (1)".
TEST(Downloads, NeverReplaceAnExistingFileNorFollowALink) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(testing::TempDir()) / "vq-downloads-test";
    // Files left by an interrupted run would shift the numbers expected below.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // On failure this records the error and returns an empty path, so the comparison fails too
    // instead of reading a value that is not there.
    const auto reserved = [&](std::string_view suggested) {
        auto path = reserve_download_path(folder, suggested);
        EXPECT_TRUE(path) << path.error();
        return path ? *path : fs::path();
    };
    EXPECT_EQ(reserved("obd-live-data-1.csv"), folder / "obd-live-data-1.csv");
    // With the plain name and copy 1 both taken, the next free name is copy 2. The five bytes of
    // "taken" must still be there afterwards, which shows that the file was not emptied on the
    // way.
    std::ofstream(folder / "obd-live-data-1 (1).csv") << "taken";
    EXPECT_EQ(reserved("obd-live-data-1.csv"), folder / "obd-live-data-1 (2).csv");
    EXPECT_EQ(fs::file_size(folder / "obd-live-data-1 (1).csv"), 5u);
    // A dangling link takes its name too: nothing is created where it points.
    const fs::path outside = folder / "outside.csv";
    fs::create_symlink(outside, folder / "trap.csv");
    EXPECT_EQ(reserved("trap.csv"), folder / "trap (1).csv");
    EXPECT_FALSE(fs::exists(outside));
    // Only the name counts: a suggested path never leaves the folder.
    EXPECT_EQ(reserved("../../etc/x.csv"), folder / "x.csv");
    EXPECT_EQ(reserved(""), folder / "download");
    EXPECT_EQ(reserved(".."), folder / "download (1)");
    fs::remove_all(folder);
}

// In a window of 1180 by 780 the last pixel is 1179, 779. The points pin down a band of five
// pixels: on the left x = 4 is inside and x = 5 is not, on the right 1175 is inside and 1174 is
// not. Where two bands meet, the corner wins over either side.
TEST(WindowChrome, ResizesFromABandAlongTheEdges) {
    struct Case {
        double x, y;
        std::optional<GdkWindowEdge> edge;
    };
    const Case cases[] = {
        {0, 0, GDK_WINDOW_EDGE_NORTH_WEST},
        {4, 779, GDK_WINDOW_EDGE_SOUTH_WEST},
        {1179, 0, GDK_WINDOW_EDGE_NORTH_EAST},
        {1179, 779, GDK_WINDOW_EDGE_SOUTH_EAST},
        {600, 0, GDK_WINDOW_EDGE_NORTH},
        {600, 776, GDK_WINDOW_EDGE_SOUTH},
        {2, 400, GDK_WINDOW_EDGE_WEST},
        {1175, 400, GDK_WINDOW_EDGE_EAST},
        {5, 5, std::nullopt},
        {600, 19, std::nullopt},
        {1174, 774, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resize_edge_at(c.x, c.y, 1180, 780, RESIZE_BAND_PIXELS), c.edge)
            << c.x << "," << c.y;
}

// The thread inspects itself, and the results are read only after run_on_own_stack has returned.
// The stack is compared with "at least" because the system may round the size up. Linux limits a
// thread name to 15 characters and a terminating zero, hence the 16 bytes.
TEST(ContextThread, BuildsOnANamedThreadWithTheAskedStack) {
    std::size_t stack = 0;
    char name[16] = {};
    const auto built = run_on_own_stack("vq-context", CONTEXT_STACK_BYTES, [&] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        pthread_getname_np(pthread_self(), name, sizeof name);
    });
    EXPECT_EQ(built.outcome, ContextThreadOutcome::finished);
    EXPECT_GE(stack, CONTEXT_STACK_BYTES);
    EXPECT_STREQ(name, "vq-context");
}

// A panic inside the build must come back as an outcome with its message, leaving the calling
// thread to carry on and report it.
TEST(ContextThread, APanickingBuildIsReportedWithItsMessage) {
    const auto built =
        run_on_own_stack("vq-context", CONTEXT_STACK_BYTES, [] { panic("no assets today"); });
    EXPECT_EQ(built.outcome, ContextThreadOutcome::build_panicked);
    EXPECT_EQ(built.panic_message, "no assets today");
}

}  // namespace
}  // namespace vq::desktop
