#include "server/connection_loop.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <thread>

#include "base/unique_fd.h"

namespace vq {
namespace {

constexpr std::string_view REQUEST = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
constexpr std::string_view ANSWER = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
constexpr Millis READ_TIMEOUT{4000};
constexpr Millis BODY_STALL{1000};
// An answer far larger than the sockets on both sides hold.
constexpr std::size_t BIG_ANSWER_BYTES = 32 * 1024 * 1024;

// A blocking loopback client; a read gives up after a few real seconds so a
// fault fails the test instead of hanging it.
class Client {
public:
    explicit Client(int port, int receive_buffer = 0) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (receive_buffer > 0)
            ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer,
                         sizeof receive_buffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval limit{5, 0};
        ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        connected_ =
            ::connect(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    bool connected() const { return connected_; }
    void send(std::string_view bytes) {
        ASSERT_EQ(::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  ssize_t(bytes.size()));
    }
    // Until `ending` has arrived or the server closed the connection.
    std::string read_until(std::string_view ending) {
        std::string got;
        char chunk[4096];
        while (!got.ends_with(ending)) {
            const ssize_t n = ::recv(socket_.get(), chunk, sizeof chunk, 0);
            if (n <= 0) break;
            got.append(chunk, std::size_t(n));
        }
        return got;
    }
    // Waits until something has arrived, and leaves it unread.
    bool something_arrived() {
        char byte = 0;
        return ::recv(socket_.get(), &byte, 1, MSG_PEEK) == 1;
    }
    bool nothing_arrived() {
        char byte = 0;
        return ::recv(socket_.get(), &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
    }
    // How many bytes came until the server closed its end; nothing when the
    // read gave up or failed first.
    std::optional<std::size_t> read_to_end() {
        std::size_t total = 0;
        char chunk[64 * 1024];
        for (;;) {
            const ssize_t n = ::recv(socket_.get(), chunk, sizeof chunk, 0);
            if (n == 0) return total;
            if (n < 0) return std::nullopt;
            total += std::size_t(n);
        }
    }
    // True when the server has closed its end (and sent nothing more).
    bool closed_by_server() {
        char byte = 0;
        return ::recv(socket_.get(), &byte, 1, 0) == 0;
    }

private:
    UniqueFd socket_;
    bool connected_ = false;
};

// A loop on its own thread whose deadlines follow a fake clock.
class ConnectionLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ConnectionSettings settings;
        settings.read_timeout = READ_TIMEOUT;
        settings.body_stall = BODY_STALL;
        // One worker that hands a connection back as soon as it has answered:
        // once it has answered a later request, the loop holds the connection.
        settings.worker_threads = 1;
        settings.follow_up = Millis(0);
        loop_ = std::make_unique<ConnectionLoop>(
            settings, clock_,
            [](const RequestHead&, std::uint64_t) { return std::optional<Refusal>(); },
            [](Exchange& exchange) {
                if (exchange.head.target != "/big")
                    return exchange.send(ANSWER) && !exchange.last;
                std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " +
                                     std::to_string(BIG_ANSWER_BYTES) + "\r\n\r\n";
                answer.resize(answer.size() + BIG_ANSWER_BYTES, 'x');
                return exchange.send(std::move(answer)) && !exchange.last;
            });
        auto port = loop_->listen("127.0.0.1", 0);
        ASSERT_TRUE(port) << port.error();
        port_ = *port;
        thread_ = std::thread([this] { loop_->run(); });
    }
    void TearDown() override {
        loop_->stop();
        if (thread_.joinable()) thread_.join();
    }

    // Whole requests on new connections, answered: the loop has read what
    // the test sent before, taken back what the worker answered before, and
    // has checked every deadline against the clock since.
    void let_loop_run() {
        for (int round = 0; round < 2; ++round) {
            Client waker(port_);
            ASSERT_TRUE(waker.connected());
            waker.send(REQUEST);
            ASSERT_EQ(waker.read_until("ok"), ANSWER);
        }
    }

    // Moves the clock to a millisecond before a deadline `left` away, where
    // the client still has nothing, and then onto the deadline.
    void reach_deadline(Client& client, Millis left) {
        clock_.advance(left - Millis(1));
        let_loop_run();
        EXPECT_TRUE(client.nothing_arrived());
        clock_.advance(Millis(1));
        let_loop_run();
    }

    FakeClock clock_;
    std::unique_ptr<ConnectionLoop> loop_;
    std::thread thread_;
    int port_ = 0;
};

// A connection keeps its place until its deadline and not a millisecond
// longer: a partial request is then refused with 408, an idle one closed.
TEST_F(ConnectionLoopTest, ReadTimeOutsFollowTheClock) {
    struct Case {
        std::string_view sent;
        std::string_view answer_starts;  // empty: closed without an answer
    };
    for (const auto& [sent, answer_starts] :
         {Case{"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", "HTTP/1.1 408 Request Timeout"},
          Case{"", ""}}) {
        Client client(port_);
        if (!sent.empty()) client.send(sent);
        let_loop_run();
        clock_.advance(READ_TIMEOUT - Millis(1));
        let_loop_run();
        EXPECT_TRUE(client.nothing_arrived()) << sent;
        clock_.advance(Millis(1));
        let_loop_run();
        const std::string answer = client.read_until("}");
        EXPECT_TRUE(answer.starts_with(answer_starts)) << answer;
        if (!answer_starts.empty()) {
            EXPECT_NE(answer.find("within 4000 ms of its first byte"), std::string::npos) << answer;
        }
        EXPECT_TRUE(client.closed_by_server()) << sent;
    }
}

// A body that stops arriving loses its room after BODY_STALL without a byte,
// long before the request's own deadline.
TEST_F(ConnectionLoopTest, AStalledBodyIsRefusedAfterItsStallTime) {
    Client client(port_);
    client.send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n12345");
    let_loop_run();
    clock_.advance(BODY_STALL - Millis(1));
    let_loop_run();
    EXPECT_TRUE(client.nothing_arrived());
    client.send("6");  // progress: another stall time from now
    let_loop_run();
    reach_deadline(client, BODY_STALL);
    const std::string answer = client.read_until("}");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 408 Request Timeout")) << answer;
    EXPECT_NE(answer.find("nothing came for 1000 ms"), std::string::npos) << answer;
}

// A request that arrives a little at a time still ends READ_TIMEOUT after
// its first byte: progress renews a stalled body's time, not the request's.
TEST_F(ConnectionLoopTest, ATrickledRequestEndsByTheDeadlineOfItsFirstByte) {
    Client client(port_);
    clock_.advance(Millis(500));  // connected, nothing sent yet
    let_loop_run();
    client.send("GET / HTTP/1.1\r\n");
    let_loop_run();
    for (int piece = 0; piece < 3; ++piece) {
        clock_.advance(Millis(1000));
        client.send("X-Piece: 1\r\n");
        let_loop_run();
    }
    reach_deadline(client, READ_TIMEOUT - Millis(3000));
    const std::string answer = client.read_until("}");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 408 Request Timeout")) << answer;
}

// After an answer the connection waits READ_TIMEOUT for the next request,
// counted from when the answer went out, and then closes.
TEST_F(ConnectionLoopTest, AKeptAliveConnectionClosesWhenIdleForTheReadTimeOut) {
    Client client(port_);
    clock_.advance(READ_TIMEOUT - Millis(1));  // the connection's first deadline is near
    for (int request = 0; request < 2; ++request) {
        client.send(REQUEST);  // still open: answered, and the wait starts again
        ASSERT_EQ(client.read_until("ok"), ANSWER);
        let_loop_run();
        clock_.advance(READ_TIMEOUT - Millis(1));
        let_loop_run();
        EXPECT_TRUE(client.nothing_arrived());
    }
    clock_.advance(Millis(1));
    let_loop_run();
    EXPECT_TRUE(client.closed_by_server());
}

// An answer the client stops taking is dropped READ_TIMEOUT after the last
// piece went out: the client gets what was already on its way, then the end.
TEST_F(ConnectionLoopTest, AnAnswerTheClientStopsTakingEndsAfterTheReadTimeOut) {
    Client client(port_, 4096);
    client.send("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The worker has sent what the socket took; taking nothing of it, the
    // client leaves the loop nothing to write until the deadline.
    ASSERT_TRUE(client.something_arrived());
    let_loop_run();
    clock_.advance(READ_TIMEOUT);
    let_loop_run();
    const auto got = client.read_to_end();
    ASSERT_TRUE(got) << "the connection stayed open";
    EXPECT_GT(*got, 0u);
    EXPECT_LT(*got, BIG_ANSWER_BYTES);
}

}  // namespace
}  // namespace vq
