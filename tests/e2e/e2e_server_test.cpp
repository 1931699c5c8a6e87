// `velquist serve` as a process, treated the way a hostile web page in the
// user's browser and a careless or hostile program on the same machine would
// treat it: every refusal is answered with its JSON error, nothing behind a
// refused request runs, memory stays flat, and the page keeps being answered
// while other clients trickle their bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/json.h"
#include "e2e/api_client.h"
#include "e2e/programs.h"
#include "e2e/raw_http.h"
#include "process_stats.h"

namespace vq::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The longest wait for an answer, not an expected time. Some tests pass it per exchange. Others
// add it to the clock once, and that single deadline then covers their sends, pauses and reads
// together.
constexpr milliseconds ANSWER_WAIT{10'000};

// A home folder of its own, so that the recordings folder holds exactly the
// files a test puts there.
class TemporaryHome {
public:
    // mkdtemp rewrites the six X characters in place, which is why the pattern is a writable
    // std::string, and creates the folder for this user alone. path_ is set only once that has
    // succeeded.
    TemporaryHome() {
        std::string pattern = (fs::temp_directory_path() / "vq-serve-home-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
        fs::create_directories(downloads());
    }
    // The error_code overload keeps remove_all from throwing out of a destructor. Symbolic links
    // are removed as links and not followed, so the one pointing into /proc costs its target
    // nothing.
    ~TemporaryHome() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    fs::path downloads() const { return path_ / "Downloads"; }
    // Handed to the server when it starts. Tests that look for saved files in downloads() depend
    // on HOME leading the server to this folder.
    EnvironmentChanges environment() const {
        return {{"HOME", path_.string()}, {"USERPROFILE", std::nullopt}};
    }

private:
    fs::path path_;
};

// Builds the text of a request and sends nothing. more_header must consist of whole lines, each
// ended by \r\n, and callers with a body give its Content-Length there themselves. The secret
// argument is left at its default; without_secret is the counterpart that leaves the secret out.
std::string request(int port, std::string_view method, std::string_view target,
                    std::string_view more_header = "", std::string_view body = "") {
    return http_request(port, method, target, more_header, body);
}

// Numbered fields with values of equal size, to reach the count limit and the size limit
// separately. many_fields(200, 8) gives 200 lines from "X-Field-0: vvvvvvvv" on, 4490 bytes
// together: past the limit of 100 fields but far below 32768 bytes, so only the count can cause
// the refusal.
std::string many_fields(std::size_t count, std::size_t value_size) {
    std::string fields;
    for (std::size_t i = 0; i < count; ++i)
        fields += "X-Field-" + std::to_string(i) + ": " + std::string(value_size, 'v') + "\r\n";
    return fields;
}

// The expected answers are compared as whole bodies, so a changed word or key order on the server
// has to be repeated here. This one belongs to the Sec-Fetch-Site header, with cross-site and
// same-site treated alike.
const std::string CROSS_SITE =
    R"({"details":"Requests that another site makes the browser send are refused.","error":"Cross-site request refused"})";
// The answer to an Origin header other than the server's own, the literal value null included.
const std::string CROSS_ORIGIN =
    R"({"details":"Requests from other origins are refused.","error":"Cross-origin request refused"})";
// Decided by the Host header: a foreign name is refused even when the port behind it is the right
// one.
const std::string FOREIGN_HOST =
    R"({"details":"This server answers only requests addressed to its own address and port.","error":"Host not allowed"})";
// One text for two limits: the 200 small fields and the single endless field both get it.
const std::string HEADER_TOO_LARGE =
    R"({"details":"A request may carry at most 100 header fields of up to 8192 bytes each, 32768 bytes in all.","error":"Request header too large"})";
const std::string NO_BODY =
    R"({"details":"This request takes no body.","error":"Request body too large"})";
// Errors from the recording code carry a kind, unlike the refusals above. The symbolic link and
// the FIFO share this text, so the answer does not tell which of the two it was.
const std::string NOT_REGULAR = R"({"error":"Could not read recording: not a regular file","kind":"bad_request"})";
// A missing token, a wrong token and the page's cookie on a navigation from outside the browser
// get the same text, so the answer does not reveal which check failed.
const std::string UNAUTHORIZED =
    R"({"details":"Open the address that velquist serve printed, or send its token as Authorization: Bearer <token>.","error":"Unauthorized"})";

std::string without_secret(int port, std::string_view method, std::string_view target,
                           std::string_view more_header = "", std::string_view body = "") {
    return http_request(port, method, target, more_header, body, Secret::left_out);
}

// Each test gets a fresh server process and a fresh home, because googletest builds a new fixture
// object per test. Recordings and sessions left by one test cannot reach the next.
class ServerWithHome : public ::testing::Test {
protected:
    // Lays out one ordinary recording and four entries that only look like recordings, then starts
    // the server. A failed ASSERT here makes googletest skip the test body, so port() is not
    // called on an empty server_.
    void SetUp() override {
        std::ofstream(home_.downloads() / "obd-live-data-ok.csv") << "timestamp,elapsed_seconds\n";
        // /proc/self means whichever process opens it: a server that followed this link would hand
        // out its own environment, not that of the test.
        fs::create_symlink("/proc/self/environ", home_.downloads() / "obd-live-data-env.csv");
        // Opening a FIFO for reading blocks until a writer appears, and none ever does here. A
        // server that simply opened it would hang instead of answering 400.
        ASSERT_EQ(::mkfifo((home_.downloads() / "obd-live-data-fifo.csv").c_str(), 0600), 0);
        // 200 MB that take no room on the disk, and a second name of a file
        // outside the folder.
        std::ofstream(home_.downloads() / "obd-live-data-huge.csv");
        // 200 << 20 is 209715200 bytes, well above the 32 MiB that the server accepts when reading
        // a recording.
        fs::resize_file(home_.downloads() / "obd-live-data-huge.csv", 200 << 20);
        std::ofstream(home_.path() / "private.txt") << "secret\n";
        // A hard link cannot cross file systems, so the outside file lies in the same temporary
        // home, one level above Downloads. To a plain type check the link is a regular file; what
        // gives it away is its link count of 2.
        fs::create_hard_link(home_.path() / "private.txt",
                             home_.downloads() / "obd-live-data-linked.csv");
        auto server = ServerProcess::start({.environment = home_.environment()});
        ASSERT_TRUE(server) << server.error();
        server_.emplace(std::move(*server));
    }

    int port() const { return server_->port(); }

    // The order of these two members matters: they are destroyed in reverse, so the server process
    // object goes before the folder it works in is removed.
    TemporaryHome home_;
    // Optional because the fixture object exists before SetUp has a started server to put in it.
    std::optional<ServerProcess> server_;
};

// One row of the table: the raw bytes to send and the exact status and body expected back. The
// name appears only in failure messages.
struct HostileCase {
    std::string name;
    std::string request;
    int status;
    std::string body;
};

// The requests are built up front and then sent one by one to the same server, so each answer also
// shows that the requests before it left the server working. Some rows are ordinary requests that
// must succeed, which keeps a server that refuses everything from passing.
TEST_F(ServerWithHome, HostileRequestsAreRefusedWithTheirErrorAndMemoryStaysFlat) {
    // Needed while the table is built, since the port becomes part of the Origin, Host and cookie
    // texts.
    const int p = port();
    const std::string own = "http://127.0.0.1:" + std::to_string(p);
    // 14 + 300 + 4 = 318 characters, beyond the 255 bytes that common Linux file systems allow in
    // a name. The name still has the form of a recording, so it is the system's own error text
    // that comes back.
    const std::string long_name = "obd-live-data-" + std::string(300, 'x') + ".csv";
    // Several rows are sized to hit one limit and miss the others. The nested JSON is 2000000
    // bytes, below the 4194304 a save may carry, so it gets as far as the depth check. The 16 MB
    // header never ends, so its 431 has to come before the header is complete. The 200 MB body is
    // announced but only 8 MB is sent, so its 413 cannot wait for the rest.
    const std::vector<HostileCase> cases = {
        // Another user or program on this machine, without the launch secret.
        {"no secret", without_secret(p, "GET", "/api/app-info"), 401, UNAUTHORIZED},
        {"no secret, reading a recording",
         without_secret(p, "GET", "/api/recordings/read?name=obd-live-data-ok.csv"), 401,
         UNAUTHORIZED},
        {"no secret, clearing codes", without_secret(p, "POST", "/api/mode/04/clear"), 401,
         UNAUTHORIZED},
        {"no secret, connecting to a port",
         without_secret(p, "GET", "/api/session?transport=ethernet&port=127.0.0.1:1"), 401,
         UNAUTHORIZED},
        {"no secret, saving a file",
         without_secret(p, "POST", "/api/recordings/save",
                        "Content-Type: application/json\r\nContent-Length: 42\r\n",
                        R"({"filename":"evil.csv","contents":"x\n"})"),
         401, UNAUTHORIZED},
        {"wrong secret",
         without_secret(p, "GET", "/api/app-info",
                        "Authorization: Bearer " + std::string(64, '0') + "\r\n"),
         401, UNAUTHORIZED},
        {"the page's cookie on a link opened outside the browser",
         without_secret(p, "GET", "/api/session?transport=ethernet&port=127.0.0.1:1",
                        "Cookie: velquist-token-" + std::to_string(p) + "=" +
                            server_token(p) + "\r\nSec-Fetch-Site: none\r\n"),
         401, UNAUTHORIZED},
        // What a script or curl sends: no Origin, no fetch metadata.
        {"script GET", request(p, "GET", "/api/app-info"), 200,
         R"({"version":"0.1.72","vinService":"https://vpic.nhtsa.dot.gov"})"},
        {"POST without a body length", request(p, "POST", "/api/session/disconnect"), 200,
         R"({"connected":false,"hadSession":false,"ok":true})"},
        {"the page itself",
         request(p, "GET", "/api/recordings/read?name=obd-live-data-ok.csv",
                 "Origin: " + own + "\r\nSec-Fetch-Site: same-origin\r\n"),
         200, R"({"contents":"timestamp,elapsed_seconds\n"})"},
        // A hostile page: an image, a form post, a fetch from elsewhere.
        {"cross-site image connecting to a port",
         request(p, "GET", "/api/session?adapter=elm327&transport=ethernet&port=127.0.0.1:1",
                 "Sec-Fetch-Site: cross-site\r\n"),
         403, CROSS_SITE},
        {"same-site server", request(p, "GET", "/api/adapters", "Sec-Fetch-Site: same-site\r\n"),
         403, CROSS_SITE},
        {"escaped API path",
         request(p, "GET", "/%61pi/recordings/read?name=obd-live-data-ok.csv",
                 "Sec-Fetch-Site: cross-site\r\n"),
         403, CROSS_SITE},
        {"foreign origin clearing codes",
         request(p, "POST", "/api/mode/04/clear", "Origin: http://attacker.example\r\n"), 403,
         CROSS_ORIGIN},
        {"null origin", request(p, "POST", "/api/mode/04/clear", "Origin: null\r\n"), 403,
         CROSS_ORIGIN},
        {"foreign origin saving a file",
         request(p, "POST", "/api/recordings/save",
                 "Origin: http://attacker.example\r\nContent-Type: application/json\r\n"
                 "Content-Length: 42\r\n",
                 R"({"filename":"evil.csv","contents":"x\n"})"),
         403, CROSS_ORIGIN},
        {"DNS rebinding",
         "GET /api/live HTTP/1.1\r\nHost: attacker.example:" + std::to_string(p) + "\r\n\r\n", 403,
         FOREIGN_HOST},
        {"HEAD runs nothing", request(p, "HEAD", "/api/session"), 405, ""},
        // Oversize and malformed requests.
        {"request line of 10 kB", request(p, "GET", "/api/" + std::string(10'000, 'a')), 414,
         R"({"details":"The request line may hold at most 8192 bytes.","error":"Request line too long"})"},
        {"header block of 16 MB", "GET /api/live HTTP/1.1\r\nX-Big: " + std::string(16 << 20, 'a'),
         431, HEADER_TOO_LARGE},
        {"200 header fields", request(p, "GET", "/api/live", many_fields(200, 8)), 431,
         HEADER_TOO_LARGE},
        {"body of 200 MB on a recording save, 8 MB of it sent",
         request(p, "POST", "/api/recordings/save",
                 "Content-Type: application/json\r\nContent-Length: 209715200\r\n",
                 std::string(8 << 20, 'b')),
         413,
         R"({"details":"A recording save may carry at most 4194304 bytes.","error":"Request body too large"})"},
        {"body on a GET", request(p, "GET", "/api/live", "Content-Length: 5\r\n", "12345"), 413,
         NO_BODY},
        {"chunked body",
         request(p, "POST", "/api/session/disconnect", "Transfer-Encoding: chunked\r\n",
                 "3\r\nabc\r\n0\r\n\r\n"),
         411,
         R"({"details":"Send the request body with a Content-Length header; Transfer-Encoding is not accepted.","error":"Length required"})"},
        {"two body lengths",
         request(p, "POST", "/api/session/disconnect",
                 "Content-Length: 0\r\nContent-Length: 4\r\n"),
         400, R"({"details":"Content-Length must be one decimal number.","error":"Bad request"})"},
        // Recordings that are not what their names say.
        {"symbolic link to the environment",
         request(p, "GET", "/api/recordings/read?name=obd-live-data-env.csv"), 400, NOT_REGULAR},
        {"FIFO", request(p, "GET", "/api/recordings/read?name=obd-live-data-fifo.csv"), 400,
         NOT_REGULAR},
        {"over-long name", request(p, "GET", "/api/recordings/read?name=" + long_name), 400,
         R"({"error":"Could not read recording: File name too long","kind":"bad_request"})"},
        {"200 MB named like a recording",
         request(p, "GET", "/api/recordings/read?name=obd-live-data-huge.csv"), 400,
         R"({"error":"Could not read recording: larger than 32 MiB, more than a recording can be","kind":"bad_request"})"},
        {"second name of a file elsewhere",
         request(p, "GET", "/api/recordings/read?name=obd-live-data-linked.csv"), 400,
         R"j({"error":"Could not read recording: the file has more than one name (a hard link)","kind":"bad_request"})j"},
        {"name that reads backwards",
         request(p, "GET", "/api/recordings/read?name=obd-live-data-%E2%80%AEgnp.exe.csv"), 400,
         R"({"error":"Invalid recording filename","kind":"bad_request"})"},
        {"save under a device name",
         request(p, "POST", "/api/recordings/save",
                 "Content-Type: application/json\r\nContent-Length: 36\r\n",
                 R"({"filename":"CON.csv","contents":""})"),
         400, R"({"error":"Invalid CSV filename","kind":"bad_request"})"},
        {"JSON nested a million levels deep",
         request(p, "POST", "/api/recordings/save",
                 "Content-Type: application/json\r\nContent-Length: 2000000\r\n",
                 std::string(1'000'000, '[') + std::string(1'000'000, ']')),
         400, R"({"error":"The request body is nested more than 32 levels deep","kind":"bad_request"})"},
        {"control bytes in the path", request(p, "GET", "/api/x\x1b[2J\x07"), 404,
         R"({"details":"Unknown API path.","error":"Not found","kind":"not_found"})"},
        {"escaped line end in the path", request(p, "GET", "/api/%0A"), 404,
         R"({"details":"Unknown API path.","error":"Not found","kind":"not_found"})"},
    };

    const pid_t pid = server_->process().pid();
    // Measured in the server's process, so the large request strings held by this test do not
    // count. It has to be read before the first request goes out.
    const auto before = resident_kib(pid);
    ASSERT_TRUE(before);
    for (const auto& c : cases) {
        auto answer = raw_exchange(p, c.request, ANSWER_WAIT);
        // Without an answer there is nothing to compare, so the test stops here. The checks below
        // use EXPECT, so that one wrong row does not keep the later rows from being tried.
        ASSERT_TRUE(answer) << c.name << ": " << answer.error();
        EXPECT_EQ(answer->status, c.status) << c.name;
        EXPECT_EQ(answer->body, c.body) << c.name;
        // These two headers are required on successes and refusals alike, and on the 405 to HEAD
        // that has no body.
        EXPECT_EQ(answer->header("X-Content-Type-Options"), "nosniff") << c.name;
        EXPECT_EQ(answer->header("Cache-Control"), "no-store") << c.name;
    }
    // 16 MB of header and 8 MB of body went past; a server that kept them
    // would have grown by far more than this.
    const auto after = resident_kib(pid);
    ASSERT_TRUE(after);
    // Both figures are in KiB, so the bound is 16 MiB, against 24 MiB sent in the two largest
    // requests alone.
    EXPECT_LT(*after - *before, 16 * 1024) << "VmRSS " << *before << " -> " << *after << " KiB";

    // Nothing behind the refused requests ran: no connect, no clear, no file.
    EXPECT_FALSE(fs::exists(home_.downloads() / "evil.csv"));
    // The log is the second witness: a connect or a clear would leave no file behind, but it would
    // leave a line here.
    const std::string log = server_->process().error_output();
    EXPECT_EQ(log.find("[Velquist][session] adapter="), std::string::npos) << log;
    EXPECT_EQ(log.find("/api/mode/04/clear"), std::string::npos) << log;
    // The control bytes must appear as the visible text \x1B and \x07, so that reading the log
    // does not clear a terminal or ring its bell. Finding this line also proves that requests are
    // logged at all, without which the two absences above would mean nothing.
    EXPECT_NE(log.find("[Velquist][api] GET /api/x\\x1B[2J\\x07\n"), std::string::npos) << log;
}

// HEAD is refused only under /api, where a GET can act, as /api/session does by connecting. The
// page at / still answers it with 200.
TEST_F(ServerWithHome, HeadOnTheApiNamesTheMethodsThatWork) {
    auto answer = raw_exchange(port(), request(port(), "HEAD", "/api/live"), ANSWER_WAIT);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 405);
    EXPECT_EQ(answer->header("Allow"), "GET, POST");
    auto page = raw_exchange(port(), request(port(), "HEAD", "/"), ANSWER_WAIT);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->status, 200);
}

// Pipelined answers carry nothing that names their request, so order is the only way to match
// them. The three requests are chosen to have answers that can be told apart.
TEST_F(ServerWithHome, PipelinedRequestsAreAnsweredInOrder) {
    const int p = port();
    const std::string second = request(p, "POST", "/api/session/disconnect");
    auto connection = RawConnection::open(p);
    ASSERT_TRUE(connection) << connection.error();
    const auto deadline = SteadyClock::now() + ANSWER_WAIT;
    // Three requests in one write, the last one split over two.
    const std::string first_write = request(p, "GET", "/api/app-info") + second +
                                    request(p, "GET", "/api/unknown").substr(0, 20);
    // The cut after 20 bytes leaves "GET /api/unknown HTT" at the end of the first write, in the
    // middle of the request line. The server must keep that remainder while it answers the two
    // whole requests ahead of it.
    ASSERT_TRUE(connection->send(first_write, deadline));
    ASSERT_TRUE(connection->send(request(p, "GET", "/api/unknown").substr(20), deadline));
    auto answers = connection->read_answers(3, deadline);
    ASSERT_TRUE(answers) << answers.error();
    EXPECT_EQ((*answers)[0].status, 200);
    EXPECT_EQ((*answers)[0].body,
              R"({"version":"0.1.72","vinService":"https://vpic.nhtsa.dot.gov"})");
    EXPECT_EQ((*answers)[1].body, R"({"connected":false,"hadSession":false,"ok":true})");
    EXPECT_EQ((*answers)[2].status, 404);
}

// The client's Connection options decide whether an API answer keeps the
// connection, and the answer says which; the second request shows it open.
TEST_F(ServerWithHome, ApiAnswersKeepTheConnectionOnlyWhenTheClientWantsIt) {
    const int p = port();
    // HTTP/1.1 keeps a connection unless told otherwise and HTTP/1.0 closes it unless told
    // otherwise. The rows also cover an option in another letter case and one inside a
    // comma-separated list. An empty connection stands for no Connection header at all.
    struct Case {
        std::string_view version, connection;
        bool kept;
    } cases[] = {
        {"HTTP/1.1", "", true},           {"HTTP/1.1", "keep-alive", true},
        {"HTTP/1.1", "close", false},     {"HTTP/1.1", "Close", false},
        {"HTTP/1.1", "TE, close", false}, {"HTTP/1.0", "", false},
        {"HTTP/1.0", "Keep-Alive", true},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.version) + " " + std::string(c.connection);
        std::string head =
            request(p, "GET", "/api/app-info",
                    c.connection.empty() ? std::string()
                                         : "Connection: " + std::string(c.connection) + "\r\n");
        // The request is written as HTTP/1.1, so the version is swapped afterwards. Both versions
        // are 8 characters long, and the first match is the one in the request line.
        head.replace(head.find("HTTP/1.1"), 8, c.version);
        auto connection = RawConnection::open(p);
        ASSERT_TRUE(connection) << connection.error();
        const auto deadline = SteadyClock::now() + ANSWER_WAIT;
        ASSERT_TRUE(connection->send(head, deadline)) << what;
        auto answers = connection->read_answers(1, deadline);
        ASSERT_TRUE(answers) << what << ": " << answers.error();
        const RawAnswer& answer = answers->front();
        EXPECT_EQ(answer.status, 200) << what;
        // A kept connection is announced by Keep-Alive alone and a closing one by Connection:
        // close alone. This holds even where the client asked for keep-alive by name.
        EXPECT_EQ(answer.header("Connection"), c.kept ? "" : "close") << what;
        EXPECT_EQ(answer.header("Keep-Alive"), c.kept ? "timeout=4, max=10000" : "") << what;
        // For a closing answer the header is not proof enough: the server must really close its
        // end. There is no second request to try after that.
        if (!c.kept) {
            EXPECT_TRUE(connection->wait_closed(deadline)) << what;
            continue;
        }
        // The same bytes go out again on the same connection, which succeeds only if the server
        // left it open.
        ASSERT_TRUE(connection->send(head, deadline)) << what;
        auto again = connection->read_answers(1, deadline);
        ASSERT_TRUE(again) << what << ": " << again.error();
        EXPECT_EQ(again->front().status, 200) << what;
    }
}

// A keep-alive client's next request may come at once, after a pause, or in
// parts with a pause between them: each is answered in turn. A refusal right
// after an answer is answered too, and ends the connection.
TEST_F(ServerWithHome, KeepAliveRequestsAreAnsweredAtAnyPace) {
    const int p = port();
    auto connection = RawConnection::open(p);
    ASSERT_TRUE(connection) << connection.error();
    const auto deadline = SteadyClock::now() + ANSWER_WAIT;
    const std::string info = request(p, "GET", "/api/app-info");
    constexpr milliseconds NONE{0}, PAUSE{300};
    // How one request is sent: a pause before it, then either one write or two with a pause
    // between them.
    struct Pace {
        milliseconds before;
        std::size_t first_part;  // 0: the request in one write
        milliseconds between;
    };
    // A cut after 12 bytes leaves "GET /api/app" waiting, in the middle of the path. The list ends
    // with an unpaused request, to show that the pauses before it did not leave the connection in
    // a slower or broken state.
    for (const Pace& pace : {Pace{NONE, 0, NONE}, Pace{NONE, 0, NONE}, Pace{PAUSE, 0, NONE},
                             Pace{NONE, 12, PAUSE}, Pace{PAUSE, 12, PAUSE}, Pace{NONE, 0, NONE}}) {
        std::this_thread::sleep_for(pace.before);
        // With first_part 0 the first write takes the whole request and the second is empty:
        // substr at exactly size() is valid and yields an empty string.
        const std::size_t first = pace.first_part ? pace.first_part : info.size();
        ASSERT_TRUE(connection->send(info.substr(0, first), deadline));
        std::this_thread::sleep_for(pace.between);
        ASSERT_TRUE(connection->send(info.substr(first), deadline));
        // The answer is read before the next request goes out, so requests are never pipelined
        // here, unlike in the test above.
        auto answers = connection->read_answers(1, deadline);
        ASSERT_TRUE(answers) << answers.error();
        EXPECT_EQ(answers->front().status, 200);
        EXPECT_NE(answers->front().body.find(R"("version":)"), std::string::npos);
    }
    ASSERT_TRUE(connection->send(
        request(p, "POST", "/api/mode/04/clear", "Origin: http://attacker.example\r\n"), deadline));
    auto refused = connection->read_answers(1, deadline);
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(refused->front().status, 403);
    EXPECT_EQ(refused->front().body, CROSS_ORIGIN);
    EXPECT_TRUE(connection->wait_closed(deadline));
}

// More keep-alive clients polling back to back than the server has workers:
// a newcomer is still answered at once, not after them.
TEST_F(ServerWithHome, ClientsPollingBackToBackDoNotHoldBackANewcomer) {
    constexpr int POLLERS = 12;
    // Written by the test and read by twelve threads, hence atomic.
    std::atomic<bool> polling = true;
    std::vector<std::thread> pollers;
    for (int i = 0; i < POLLERS; ++i)
        pollers.emplace_back([&, p = port()] {
            ApiClient client(p, std::chrono::seconds(10));
            while (polling) (void)client.get("/api/app-info");
        });
    // Gives the pollers time to connect and keep the server busy; a newcomer measured earlier
    // might meet an idle server.
    std::this_thread::sleep_for(milliseconds(300));
    // A new ApiClient each time, so that each try has to get a connection of its own accepted and
    // served.
    for (int i = 0; i < 5; ++i) {
        const ApiReply reply = ApiClient(port(), std::chrono::seconds(10)).get("/api/adapters");
        // EXPECT rather than ASSERT matters here: an early return would destroy threads that are
        // still joinable, and that ends the whole test program.
        EXPECT_EQ(reply.status, 200) << reply.describe();
        EXPECT_LT(reply.elapsed, scaled(milliseconds(1000))) << reply.describe();
    }
    // Must come before the joins, since the pollers loop until they see it.
    polling = false;
    for (auto& poller : pollers) poller.join();
}

// {"filename":name,"contents":"xxx..."} of exactly the largest body a save takes.
std::string largest_save_body(const std::string& name) {
    std::string body = R"({"filename":")" + name + R"(","contents":""})";
    // The filler goes in before the last two characters, the closing quote and brace. For
    // obd-live-data-big.csv the empty shell is 50 bytes, so 4194304 - 50 = 4194254 x's bring the
    // body to the limit exactly. Both sizes are read before the insertion changes them.
    body.insert(body.size() - 2, std::string(4 * 1024 * 1024 - body.size(), 'x'));
    return body;
}

// Takes the length from the body itself, so a body grown by one byte is also announced one byte
// longer.
std::string save_request(int port, const std::string& body) {
    return request(
        port, "POST", "/api/recordings/save",
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n",
        body);
}

TEST_F(ServerWithHome, RecordingSaveWritesIntoDownloadsUpToItsLimit) {
    const std::string contents = "timestamp,elapsed_seconds,ECU 7E8_RPM [rpm]\n";
    // The filename holds one backslash after the dots, which the JSON writer escapes. The server
    // must drop this Windows-style path and keep the last part, so the file lands in Downloads and
    // not above it.
    const std::string body =
        to_compact_text(Json{{"filename", "..\\obd-live-data-1.csv"}, {"contents", contents}});
    auto saved = raw_exchange(port(), save_request(port(), body), ANSWER_WAIT);
    ASSERT_TRUE(saved) << saved.error();
    const fs::path file = home_.downloads() / "obd-live-data-1.csv";
    EXPECT_EQ(saved->status, 200) << saved->body;
    // The answer to a save is a bare JSON string, the full path of the written file, not an
    // object.
    EXPECT_EQ(saved->body, to_compact_text(Json(file.string())));
    std::ifstream written(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), contents);

    // A recording of the largest size a save takes, then one byte more.
    std::string largest = largest_save_body("obd-live-data-big.csv");
    auto big = raw_exchange(port(), save_request(port(), largest), ANSWER_WAIT);
    ASSERT_TRUE(big) << big.error();
    EXPECT_EQ(big->status, 200) << big->body;
    // Neither the name nor the JSON keys contain an x, so counting them in the body gives the
    // length of the contents.
    EXPECT_EQ(fs::file_size(home_.downloads() / "obd-live-data-big.csv"),
              std::size_t(std::ranges::count(largest, 'x')));
    // The extra x goes inside the contents, so the JSON stays valid and only the size, 4194305
    // bytes, can be the reason for the 413.
    largest.insert(largest.size() - 2, "x");
    auto too_big = raw_exchange(port(), save_request(port(), largest), ANSWER_WAIT);
    ASSERT_TRUE(too_big) << too_big.error();
    EXPECT_EQ(too_big->status, 413);

    auto invalid = raw_exchange(
        port(), save_request(port(), R"({"filename":"notes.txt","contents":""})"), ANSWER_WAIT);
    ASSERT_TRUE(invalid) << invalid.error();
    EXPECT_EQ(invalid->status, 400);
    EXPECT_EQ(invalid->body, R"({"error":"Invalid CSV filename","kind":"bad_request"})");
}

// Bodies on their way share 16 MiB, counted as they arrive: announcing a
// body holds nothing, and a body that stops arriving loses its room within
// a second or so, so clients that stall cannot keep real saves out.
TEST_F(ServerWithHome, BodiesOnTheirWayShareTheirRoomAndStalledOnesGiveItBack) {
    // A complete header that announces 4 MiB, with no body after it.
    const std::string largest_head =
        request(port(), "POST", "/api/recordings/save",
                "Content-Type: application/json\r\nContent-Length: 4194304\r\n");
    const std::string largest = save_request(port(), largest_save_body("obd-live-data-2.csv"));
    const auto deadline = SteadyClock::now() + ANSWER_WAIT;
    // Four bodies all but whole, then silence: they hold the room...
    std::vector<RawConnection> stalled;
    // Each client holds back the last byte, so no save can finish and free its room. Together they
    // hold 4 x 4194303 = 16777212 bytes, 4 short of 16 MiB, which leaves no space for another full
    // body.
    for (int i = 0; i < 4; ++i) {
        auto connection = RawConnection::open(port());
        ASSERT_TRUE(connection) << connection.error();
        ASSERT_TRUE(connection->send(largest.substr(0, largest.size() - 1), deadline));
        stalled.push_back(std::move(*connection));
    }
    // Taken after the last send, because the limit for giving the room back runs from the moment
    // the bodies stop moving.
    const auto stalled_at = SteadyClock::now();
    // What the system took from them has reached the server by now.
    std::this_thread::sleep_for(milliseconds(300));
    auto refused = raw_exchange(port(), largest, ANSWER_WAIT);
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(refused->status, 503);
    // One second matches the time after which a stalled body is given up, so a client that obeys
    // the header finds room again.
    EXPECT_EQ(refused->header("Retry-After"), "1");
    // ...until they have made no progress for a second.
    for (auto& connection : stalled) {
        auto answers = connection.read_answers(1, deadline);
        ASSERT_TRUE(answers) << answers.error();
        EXPECT_EQ(answers->front().status, 408);
        EXPECT_EQ(answers->front().body,
                  R"({"details":"A request body must keep arriving: nothing came for 1000 ms.","error":"Request timeout"})");
    }
    // The expected course is about 1000 ms from the last byte; the rest of the bound is slack for
    // a busy machine.
    EXPECT_LT(SteadyClock::now() - stalled_at, scaled(milliseconds(2500)));

    // Announcing bodies and sending none holds nothing.
    std::vector<RawConnection> announced;
    // The four announcements add up to the full 16 MiB. If they were counted as held, the save
    // below would get 503. The vector keeps the connections open while that save runs.
    for (int i = 0; i < 4; ++i) {
        auto connection = RawConnection::open(port());
        ASSERT_TRUE(connection) << connection.error();
        ASSERT_TRUE(connection->send(largest_head, deadline));
        announced.push_back(std::move(*connection));
    }
    auto saved = raw_exchange(port(), largest, ANSWER_WAIT);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->status, 200) << saved->body;
}

// The curl commands of the README's curl section: continued lines joined,
// comments left out.
std::vector<std::string> readme_curl_commands() {
    std::ifstream readme(VQ_README_PATH);
    std::vector<std::string> commands;
    bool in_section = false, in_block = false;
    std::string command;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("## ")) in_section = line.ends_with("with curl");
        if (!in_section) continue;
        if (line.starts_with("```")) {
            // The first fence opens the block and the second ends the reading, so later blocks of
            // the section are not used.
            if (in_block) break;
            in_block = true;
            continue;
        }
        if (!in_block) continue;
        // Without a " #" find returns npos and substr keeps the whole line. A line that starts
        // with # is not cut here, but falls out below because it does not begin with curl.
        command += line.substr(0, line.find(" #"));
        // The backslash is dropped and the next line is added to what is there, so a command over
        // three lines comes out as one string.
        if (command.ends_with('\\')) {
            command.pop_back();
            continue;
        }
        while (command.ends_with(' ')) command.pop_back();
        // Other shell lines of the block are dropped, so a variable that a command uses has to be
        // set by the caller.
        if (command.starts_with("curl ")) commands.push_back(command);
        command.clear();
    }
    return commands;
}

// The window's toolkit is a program of its own: a server, which may run
// where no desktop is, maps none of its libraries.
TEST(Serve, MapsNoWindowLibrary) {
    TemporaryHome home;
    auto server = ServerProcess::start({.environment = home.environment()});
    ASSERT_TRUE(server) << server.error();
    // Linux lists there each file mapped into the running process, libraries included, whether
    // linked at build time or loaded later.
    std::ifstream maps("/proc/" + std::to_string(server->process().pid()) + "/maps");
    ASSERT_TRUE(maps);
    // Counted so that an empty listing, in which no library could be found, does not pass as
    // success.
    std::size_t lines = 0;
    for (std::string line; std::getline(maps, line); ++lines)
        for (const std::string_view library :
             {"libgtk", "libgdk", "libwebkit", "libjavascriptcore"})
            EXPECT_EQ(line.find(library), std::string::npos) << line;
    EXPECT_GT(lines, 0u);
}

// The README's examples, one after the other against a demo server, the
// connect to a TCP adapter against the simulator.
TEST(Readme, CurlExamplesAreAnswered) {
    TemporaryHome home;
    auto sim = SimProcess::start({});
    ASSERT_TRUE(sim) << sim.error();
    auto server = ServerProcess::start({.demo = true, .environment = home.environment()});
    ASSERT_TRUE(server) << server.error();
    const auto commands = readme_curl_commands();
    // Guards against passing with nothing run, should the section be renamed or its block change
    // shape.
    ASSERT_GE(commands.size(), 10u);
    for (std::string command : commands) {
        // The README's fixed address, 15 characters long, gives way to the endpoint on which the
        // simulator really listens.
        if (const auto at = command.find("127.0.0.1:35000"); at != std::string::npos)
            command.replace(at, 15, sim->elm327_endpoint());
        // AUTH and API are set as shell variables for the command to use. The -w option makes curl
        // print a line end, the status code and another line end after the body, so the output is
        // read as two lines. That works only while the body itself is a single line.
        const std::string script = "AUTH='Authorization: Bearer " + server->token() +
                                   "'; API=http://127.0.0.1:" + std::to_string(server->port()) +
                                   "/api; " + command + " -w '\\n%{http_code}\\n'";
        auto curl = ChildProcess::start({"/bin/sh", "-c", script});
        ASSERT_TRUE(curl) << curl.error();
        const auto deadline = SteadyClock::now() + scaled(milliseconds(90'000));
        auto body = curl->read_line(deadline);
        auto status = curl->read_line(deadline);
        ASSERT_TRUE(body && status) << command << ": " << curl->error_output();
        EXPECT_EQ(*status, "200") << command << ": " << *body;
        // With exceptions turned off, parse returns a discarded value for bad JSON, so a failure
        // is reported with its command.
        EXPECT_FALSE(Json::parse(*body, nullptr, false).is_discarded()) << command << ": " << *body;
        // curl gets the chance to end by itself first, so that the clean exit checked next is its
        // own and not brought about by stop.
        while (curl->running() && SteadyClock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(5));
        EXPECT_TRUE(curl->stop(STOP_GRACE).clean()) << command;
    }
    EXPECT_TRUE(fs::exists(home.downloads() / "obd-live-data-1.csv"));
}

// A client that sends a byte every 100 ms, on a server that gives a request
// 500 ms to arrive.
TEST(SlowClients, AreTimedOutWhileThePageIsAnsweredAtOnce) {
    // Must agree with the 500 passed to the server as text below; the deadlines of this test are
    // worked out from it.
    constexpr milliseconds READ_TIMEOUT{500};
    constexpr int TRICKLERS = 16;
    auto server = ServerProcess::start({.arguments = {"--read-timeout-ms", "500"}});
    ASSERT_TRUE(server) << server.error();
    const int port = server->port();

    std::vector<RawConnection> tricklers;
    std::vector<RawConnection> silent;
    for (int i = 0; i < TRICKLERS; ++i) {
        auto trickler = RawConnection::open(port);
        auto quiet = RawConnection::open(port);
        ASSERT_TRUE(trickler && quiet);
        tricklers.push_back(std::move(*trickler));
        silent.push_back(std::move(*quiet));
    }
    const auto started = SteadyClock::now();
    std::atomic<bool> trickling = true;
    // The thread uses tricklers and trickling by reference, so it must be joined before the test
    // reads from those connections or leaves the scope.
    std::thread trickle([&] {
        const std::string slow = request(port, "GET", "/api/app-info");
        // At one byte per 100 ms only about five bytes, "GET /", arrive within the 500 ms. Steady
        // progress must not extend the time a request header gets, or these clients could hold
        // their connections for as long as they liked.
        for (std::size_t i = 0; i < slow.size() && trickling; ++i) {
            // The results of the sends are ignored because they are expected to fail once the
            // server has timed the connection out.
            for (auto& connection : tricklers)
                (void)connection.send(slow.substr(i, 1), SteadyClock::now() + ANSWER_WAIT);
            std::this_thread::sleep_for(milliseconds(100));
        }
    });

    // The page's own requests meanwhile, on a keep-alive connection and on new ones.
    ApiClient page(port);
    // Runs for 800 ms, 300 ms past the time-out, so the page is measured both while the slow
    // clients hold on and while they are being dropped.
    while (SteadyClock::now() - started < READ_TIMEOUT + milliseconds(300)) {
        for (ApiReply reply : {page.get("/api/app-info"), ApiClient(port).get("/api/adapters")}) {
            EXPECT_EQ(reply.status, 200) << reply.describe();
            EXPECT_LT(reply.elapsed, scaled(milliseconds(1000))) << reply.describe();
        }
    }
    // Ends the trickle early; the thread sees it after at most one more round and its 100 ms
    // sleep.
    trickling = false;
    trickle.join();
    // Every trickler got its time-out answer and lost its connection; the
    // connections that never sent a byte were closed without one.
    const auto deadline = started + READ_TIMEOUT + scaled(milliseconds(2000));
    for (auto& connection : tricklers) {
        auto answers = connection.read_answers(1, deadline);
        ASSERT_TRUE(answers) << answers.error();
        EXPECT_EQ(answers->front().status, 408);
        EXPECT_TRUE(connection.wait_closed(deadline));
    }
    // No 408 is expected here: a connection that has sent nothing has no request to answer.
    for (auto& connection : silent) EXPECT_TRUE(connection.wait_closed(deadline));
}

}  // namespace
}  // namespace vq::e2e
