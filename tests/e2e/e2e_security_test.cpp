// `velquist serve` against the programs of the same machine: the launch
// secret keeps out every client that was not told it, and clients that were
// cannot stall the server by not reading, by connecting over and over, or by
// reading slowly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/json.h"
#include "base/unique_fd.h"
#include "e2e/api_client.h"
#include "e2e/programs.h"
#include "e2e/raw_http.h"

namespace vq::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr milliseconds ANSWER_WAIT{10'000};

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "vq-security-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
        fs::create_directories(path_ / "Downloads");
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    EnvironmentChanges home() const {
        return {{"HOME", path_.string()}, {"USERPROFILE", std::nullopt}};
    }

private:
    fs::path path_;
};

// A loopback port that takes connections and never answers: an adapter
// that has gone quiet. Whether anything connected shows on the socket.
class SilentListener {
public:
    SilentListener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(socket_.get(), 16) != 0 ||
            ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
    bool was_dialled(milliseconds wait) const {
        pollfd readable{socket_.get(), POLLIN, 0};
        return ::poll(&readable, 1, int(wait.count())) == 1;
    }

private:
    UniqueFd socket_;
    int port_ = 0;
};

std::string cookie_field(int port, const std::string& value) {
    return "Cookie: velquist-token-" + std::to_string(port) + "=" + value + "\r\n";
}

TEST(LaunchSecret, EveryApiPathWantsItAndNoLinkDialsAnything) {
    TemporaryFolder home;
    auto server = ServerProcess::start({.environment = home.home()});
    ASSERT_TRUE(server) << server.error();
    const int p = server->port();
    SilentListener adapter;
    const std::string dial = "/api/session?transport=ethernet&port=" + adapter.endpoint();
    const std::string page_cookie = cookie_field(p, server->token());
    struct Case {
        std::string method, target, fields;
    } cases[] = {
        {"GET", "/api/app-info", ""},
        {"GET", "/api/adapters", ""},
        {"GET", "/api/serial-ports", ""},
        {"GET", "/api/live", ""},
        {"GET", "/api/live/next?ecu=7E8", ""},
        {"GET", "/api/diagnostics", ""},
        {"GET", "/api/raw/scan", ""},
        {"GET", "/api/mode/03", ""},
        {"GET", "/api/bus-activity", ""},
        {"GET", "/api/nhtsa/decode-vin?vin=1", ""},
        {"GET", "/api/recordings", ""},
        {"GET", "/api/recordings/read?name=obd-live-data-1.csv", ""},
        {"GET", "/api/no-such-path", ""},
        {"POST", "/api/mode/04/clear", ""},
        {"POST", "/api/session/disconnect", ""},
        {"POST", "/api/recordings/save", ""},
        {"GET", dial, ""},
        // A link in a mail or a chat opened in the browser carries the cookie.
        {"GET", dial, page_cookie + "Sec-Fetch-Site: none\r\n"},
        {"GET", dial, page_cookie + "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n"},
        {"GET", dial, cookie_field(p, std::string(64, 'f')) + "Sec-Fetch-Site: same-origin\r\n"},
        {"GET", dial, "Authorization: Basic " + server->token() + "\r\n"},
    };
    for (const auto& c : cases) {
        const std::string what = c.method + " " + c.target + " " + c.fields;
        auto answer = raw_exchange(
            p, http_request(p, c.method, c.target, c.fields, "", Secret::left_out), ANSWER_WAIT);
        ASSERT_TRUE(answer) << what << ": " << answer.error();
        EXPECT_EQ(answer->status, 401) << what;
        EXPECT_EQ(answer->header("WWW-Authenticate"), "Bearer") << what;
        EXPECT_NE(answer->body.find(R"("error":"Unauthorized")"), std::string::npos) << what;
    }
    EXPECT_FALSE(adapter.was_dialled(milliseconds(200)));
    // The page itself is no secret; the page's own requests carry the cookie.
    auto page = raw_exchange(p, http_request(p, "GET", "/", "", "", Secret::left_out), ANSWER_WAIT);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->status, 200);
    auto own = raw_exchange(p,
                            http_request(p, "GET", "/api/app-info",
                                         page_cookie + "Sec-Fetch-Site: same-origin\r\n", "",
                                         Secret::left_out),
                            ANSWER_WAIT);
    ASSERT_TRUE(own) << own.error();
    EXPECT_EQ(own->status, 200);
    EXPECT_EQ(server->process().error_output().find("[Velquist][session]"), std::string::npos);
}

// The address `serve` prints sets the cookie and loses the secret.
TEST(LaunchSecret, ThePrintedAddressBecomesTheCookie) {
    TemporaryFolder home;
    auto server = ServerProcess::start({.environment = home.home()});
    ASSERT_TRUE(server) << server.error();
    const int p = server->port();
    auto load = raw_exchange(
        p, http_request(p, "GET", "/?token=" + server->token(), "", "", Secret::left_out),
        ANSWER_WAIT);
    ASSERT_TRUE(load) << load.error();
    EXPECT_EQ(load->status, 303);
    EXPECT_EQ(load->header("Location"), "/");
    EXPECT_EQ(load->header("Set-Cookie"), "velquist-token-" + std::to_string(p) + "=" +
                                              server->token() +
                                              "; Path=/; HttpOnly; SameSite=Strict");
    auto wrong = raw_exchange(
        p, http_request(p, "GET", "/?token=" + std::string(64, '0'), "", "", Secret::left_out),
        ANSWER_WAIT);
    ASSERT_TRUE(wrong) << wrong.error();
    EXPECT_EQ(wrong->status, 200);
    EXPECT_EQ(wrong->header("Set-Cookie"), "");
}

// Scripts read the secret from a file only its user can read; the file is
// never written through a link.
TEST(LaunchSecret, TokenFileIsTheUsersOwn) {
    TemporaryFolder home;
    const fs::path token_file = home.path() / "token";
    auto server = ServerProcess::start(
        {.arguments = {"--token-file", token_file.string()}, .environment = home.home()});
    ASSERT_TRUE(server) << server.error();
    std::ifstream file(token_file);
    std::string written;
    std::getline(file, written);
    EXPECT_EQ(written, server->token());
    struct stat info {};
    ASSERT_EQ(::stat(token_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const fs::path elsewhere = home.path() / "elsewhere";
    fs::create_symlink(elsewhere, home.path() / "link");
    auto refused = ServerProcess::start(
        {.arguments = {"--token-file", (home.path() / "link").string()}, .environment = home.home()});
    EXPECT_FALSE(refused);
    EXPECT_FALSE(fs::exists(elsewhere));
}

// Eight clients pipeline requests for the page and read none of the
// answers: no worker waits on them, and the page is answered at once.
TEST(NonReadingClients, HoldNoWorkerAndThePageIsAnsweredAtOnce) {
    TemporaryFolder home;
    auto server = ServerProcess::start({.environment = home.home()});
    ASSERT_TRUE(server) << server.error();
    const int p = server->port();
    std::vector<RawConnection> hogs;
    for (int i = 0; i < 8; ++i) {
        auto hog = RawConnection::open(p, 4096);
        ASSERT_TRUE(hog) << hog.error();
        hogs.push_back(std::move(*hog));
    }
    const std::string page = http_request(p, "GET", "/");
    const auto started = SteadyClock::now();
    ApiClient client(p, std::chrono::seconds(10));
    milliseconds slowest{0};
    while (SteadyClock::now() - started < milliseconds(1500)) {
        for (auto& hog : hogs) hog.send_until_full(page);
        const ApiReply reply = client.get("/api/app-info");
        EXPECT_EQ(reply.status, 200) << reply.describe();
        slowest = std::max(slowest, reply.elapsed);
    }
    EXPECT_LT(slowest, scaled(milliseconds(100)));
}

// A large answer read slowly, in all for longer than the read time-out,
// arrives whole; a client that stops reading loses the connection after
// the read time-out. The answer is larger than what the system buffers
// between the two.
TEST(SlowReaders, KeepTheirAnswerWhileTheyReadAndLoseItWhenTheyStop) {
    TemporaryFolder home;
    const std::string line = "2026-03-01T14:05:09.123Z,0.5,1234\n";
    std::string recording = "timestamp,elapsed_seconds,rpm\n";
    while (recording.size() < (6 << 20)) recording += line;
    std::ofstream(home.path() / "Downloads" / "obd-live-data-big.csv") << recording;
    auto server = ServerProcess::start(
        {.arguments = {"--read-timeout-ms", "500"}, .environment = home.home()});
    ASSERT_TRUE(server) << server.error();
    const int p = server->port();
    const std::string read = http_request(p, "GET", "/api/recordings/read?name=obd-live-data-big.csv");

    auto slow = RawConnection::open(p, 65536);
    ASSERT_TRUE(slow) << slow.error();
    const auto started = SteadyClock::now();
    const auto deadline = started + scaled(milliseconds(20'000));
    ASSERT_TRUE(slow->send(read, deadline));
    // About 6 MB/s: 64 KiB every 10 ms.
    while (slow->received_size() < recording.size() && SteadyClock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
        if (!slow->receive_at_most(64 * 1024, 100)) break;
    }
    EXPECT_GT(SteadyClock::now() - started, milliseconds(1000));
    auto answers = slow->read_answers(1, deadline);
    ASSERT_TRUE(answers) << answers.error();
    EXPECT_EQ(answers->front().status, 200);
    const Json body = Json::parse(answers->front().body, nullptr, false);
    EXPECT_TRUE(body.is_object() && body.value("contents", "") == recording);

    auto stopped = RawConnection::open(p, 65536);
    ASSERT_TRUE(stopped) << stopped.error();
    ASSERT_TRUE(stopped->send(read, deadline));
    ASSERT_TRUE(stopped->receive_at_most(64 * 1024, 1000));
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_TRUE(stopped->wait_closed(SteadyClock::now() + scaled(milliseconds(5000))));
    EXPECT_LT(stopped->received_size(), recording.size());
}

// A connect to an adapter that never answers runs for up to 35 s. Meanwhile
// more connects are refused at once, the page's other requests are answered,
// and a stop ends the connect within an exchange's time-out.
TEST(Connects, RunOneAtATimeNeverHoldBackThePageAndEndWithTheServer) {
    TemporaryFolder home;
    SilentListener adapter;
    auto server = ServerProcess::start({.environment = home.home()});
    ASSERT_TRUE(server) << server.error();
    const int p = server->port();
    const std::string connect =
        "/api/session?transport=ethernet&port=" + adapter.endpoint() + "&autoEscalate=true";
    std::thread first([p, &connect] { (void)ApiClient(p, std::chrono::seconds(60)).get(connect); });
    ASSERT_TRUE(adapter.was_dialled(scaled(milliseconds(5000))));

    std::vector<ApiReply> others(9);
    std::vector<std::thread> callers;
    for (auto& reply : others)
        callers.emplace_back([&reply, p, &connect] { reply = ApiClient(p).get(connect); });
    for (auto& caller : callers) caller.join();
    for (const auto& reply : others) {
        EXPECT_EQ(reply.status, 409) << reply.describe();
        EXPECT_EQ(reply.error(), "Connect in progress") << reply.describe();
        EXPECT_LT(reply.elapsed, scaled(milliseconds(1000))) << reply.describe();
    }
    ApiClient page(p);
    for (const char* path : {"/api/app-info", "/api/adapters", "/api/recordings"}) {
        const ApiReply reply = page.get(path);
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.describe();
        EXPECT_LT(reply.elapsed, scaled(milliseconds(1000))) << path << ": " << reply.describe();
    }
    const ApiReply live = page.get("/api/live");
    EXPECT_EQ(live.status, 409) << live.describe();

    const auto stopping = SteadyClock::now();
    const ExitStatus status = server->process().stop(STOP_GRACE);
    EXPECT_TRUE(status.clean()) << status.describe();
    EXPECT_LT(SteadyClock::now() - stopping, scaled(milliseconds(4000)));
    first.join();
}

}  // namespace
}  // namespace vq::e2e
