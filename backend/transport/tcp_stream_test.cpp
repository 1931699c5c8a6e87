// TCP streams against listeners on loopback only.
#include "transport/tcp_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/unique_fd.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

// A listening socket on a free loopback port.
struct Listener {
    // Left invalid when any step of the setup fails, so a test checks it before using target.
    UniqueFd fd;
    std::string target;  // "127.0.0.1:port" or "[::1]:port"

    // The port stays zero in the bound address, which lets the system pick a free one;
    // getsockname() then reads back which it was. Once listen() has succeeded the system completes
    // handshakes by itself, so a test can connect first and call accept_one() afterwards in the
    // same thread.
    explicit Listener(int family = AF_INET, int backlog = 8) {
        fd.reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) return;
        // Large enough and suitably aligned for either address family; length records how much of
        // it is in use.
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto& v4 = reinterpret_cast<sockaddr_in&>(address);
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof v4;
        } else {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            length = sizeof v6;
        }
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd.get(), backlog) != 0 ||
            ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            fd.reset();
            return;
        }
        // The port is stored in network byte order and must be turned round before it is printed.
        int port = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port)
                                     : ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port);
        target = (family == AF_INET ? "127.0.0.1:" : "[::1]:") + std::to_string(port);
    }

    // Blocks until a connection is queued, so call it after open_tcp_stream has succeeded.
    UniqueFd accept_one() const {
        return UniqueFd(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
};

// Does a single read, which is enough for the few bytes these tests send in one write. A longer
// message could arrive in pieces.
std::string read_some(ByteStream& stream) {
    char buffer[256];
    ReadResult read = stream.read(buffer, sizeof buffer);
    EXPECT_EQ(read.outcome, ReadOutcome::data) << read.error;
    return std::string(buffer, read.count);
}

// Walks one connection through its life: default time-out, write, read, silence and hang-up. The
// order matters, since the silent read needs the earlier "OK" consumed and the last read needs the
// peer gone.
TEST(TcpStream, TalksToALoopbackPeer) {
    Listener listener;
    ASSERT_TRUE(listener.fd);
    auto stream = open_tcp_stream(listener.target);
    ASSERT_TRUE(stream) << stream.error();
    UniqueFd peer = listener.accept_one();
    ASSERT_TRUE(peer);
    EXPECT_EQ((*stream)->timeout(), 240ms);

    ASSERT_TRUE((*stream)->write_all("BITRATE 500000\n"));
    ASSERT_TRUE((*stream)->flush());
    char buffer[64];
    // 14 visible characters and the newline make 15 bytes.
    ASSERT_EQ(::read(peer.get(), buffer, sizeof buffer), 15);
    EXPECT_EQ(std::string(buffer, 15), "BITRATE 500000\n");

    ASSERT_EQ(::write(peer.get(), "OK\n", 3), 3);
    EXPECT_EQ(read_some(**stream), "OK\n");

    // A shorter wait keeps the silent read from costing the full 240 ms.
    ASSERT_TRUE((*stream)->set_timeout(20ms));
    EXPECT_EQ((*stream)->timeout(), 20ms);
    ReadResult silent = (*stream)->read(buffer, sizeof buffer);
    EXPECT_EQ(silent.outcome, ReadOutcome::timed_out);

    // A peer that hung up reads as zero bytes of data.
    peer.reset();
    ReadResult closed = (*stream)->read(buffer, sizeof buffer);
    EXPECT_EQ(closed.outcome, ReadOutcome::data);
    EXPECT_EQ(closed.count, 0u);
}

// Covers the bracketed target form all the way from splitting to connecting. A machine without
// IPv6 skips the test instead of failing it.
TEST(TcpStream, ReachesIpv6Loopback) {
    Listener listener(AF_INET6);
    if (!listener.fd) GTEST_SKIP() << "no IPv6 loopback here";
    auto stream = open_tcp_stream(listener.target);
    ASSERT_TRUE(stream) << stream.error();
    UniqueFd peer = listener.accept_one();
    ASSERT_EQ(::write(peer.get(), ">", 1), 1);
    EXPECT_EQ(read_some(**stream), ">");
}

TEST(TcpStream, ConnectFailureNamesTheTargetAndTheCause) {
    std::string target;
    {
        // Borrows a port the system just handed out and closes it at the end of the block, so
        // connecting there is refused at once and does not run into the time-out.
        Listener closed;
        ASSERT_TRUE(closed.fd);
        target = closed.target;
    }  // nothing listens there any more
    auto stream = open_tcp_stream(target);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().text, "TCP connect to " + target + " failed: Connection refused");
}

TEST(TcpStream, ConnectGivesUpAfterItsTimeOut) {
    // A listener that never accepts, with its queue full, lets further
    // handshakes go unanswered.
    Listener listener(AF_INET, 0);
    ASSERT_TRUE(listener.fd);
    // Keeps the successful connections open while the loop runs, so that they go on filling the
    // listener's queue.
    std::vector<std::unique_ptr<ByteStream>> queued;
    TcpTimeouts quick{.connect = 100ms, .read = 240ms, .write = 3000ms};
    // How many handshakes fit into the queue depends on the system, so the loop connects until one
    // attempt times out. At 100 ms per attempt the first unanswered one ends the test quickly;
    // eight successes in a row prove nothing and lead to the skip.
    for (int i = 0; i < 8; ++i) {
        auto stream = open_tcp_stream(listener.target, quick);
        if (!stream) {
            EXPECT_EQ(stream.error().text,
                      "TCP connect to " + listener.target + " failed: Connection timed out");
            return;
        }
        queued.push_back(std::move(*stream));
    }
    GTEST_SKIP() << "this kernel kept accepting handshakes";
}

// resolve() splits the target before it asks the system, so none of these needs a name lookup.
// They cover a missing port, an IPv6 literal without brackets, an empty port, 65536 as the first
// number out of range, and a service name in place of a number.
TEST(TcpStream, TargetsThatDoNotResolve) {
    struct Case {
        const char* target;
        const char* cause;
    } cases[] = {
        {"localhost", "invalid socket address"},   {"127.0.0.1", "invalid socket address"},
        {"::1:35000", "invalid socket address"},   {"127.0.0.1:", "invalid port value"},
        {"127.0.0.1:65536", "invalid port value"}, {"127.0.0.1:http", "invalid port value"},
    };
    for (const auto& c : cases) {
        auto stream = open_tcp_stream(c.target);
        ASSERT_FALSE(stream) << c.target;
        EXPECT_EQ(stream.error().text,
                  "Resolve TCP address " + std::string(c.target) + " failed: " + c.cause);
    }
}

// Brackets are dropped from the host, a leading plus sign is dropped from the port ("+23" gives
// "23"), and an empty host passes the split.
TEST(TcpStream, SplitsHostAndPort) {
    struct Case {
        const char* target;
        const char* host;
        const char* port;
    } cases[] = {
        {"127.0.0.1:35000", "127.0.0.1", "35000"},
        {"[::1]:35000", "::1", "35000"},
        {"obdii.local:+23", "obdii.local", "23"},
        {":35000", "", "35000"},
    };
    for (const auto& c : cases) {
        auto split = split_host_port(c.target);
        ASSERT_TRUE(split) << c.target << ": " << split.error();
        EXPECT_EQ(split->host, c.host);
        EXPECT_EQ(split->port, c.port);
    }
}

}  // namespace
}  // namespace vq
