// The exchange over real file descriptors: a pseudo-terminal as the serial
// port and a loopback TCP connection, each with a small ELM327-like peer on
// its own thread.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "adapter/exchange.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

// Our side of the wire: the ByteStream contract over a plain descriptor.
class FdStream final : public ByteStream {
public:
    // Takes ownership of the descriptor: the destructor closes it, so the tests must not close it
    // themselves.
    explicit FdStream(int fd) : fd_(fd) {}
    ~FdStream() override { ::close(fd_); }

    ReadResult read(char* buffer, std::size_t capacity) override {
        pollfd ready{fd_, POLLIN, 0};
        int polled = ::poll(&ready, 1, int(timeout_.count()));
        // A signal during the wait counts as a time-out; the caller checks its deadline and reads
        // again, so at worst one wait is cut short.
        if (polled == 0 || (polled < 0 && errno == EINTR)) return {ReadOutcome::timed_out, 0, {}};
        if (polled < 0) return {ReadOutcome::error, 0, std::strerror(errno)};
        ssize_t got = ::read(fd_, buffer, capacity);
        // Zero bytes, which a TCP peer's close produces, are passed on as data of size 0 and not
        // as an error.
        if (got >= 0) return {ReadOutcome::data, std::size_t(got), {}};
        if (errno == EAGAIN || errno == EINTR) return {ReadOutcome::timed_out, 0, {}};
        return {ReadOutcome::error, 0, std::strerror(errno)};
    }

    Status write_all(std::string_view bytes) override {
        // A write may take part of the bytes, so the rest is offered again until none is left.
        while (!bytes.empty()) {
            ssize_t put = ::write(fd_, bytes.data(), bytes.size());
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return fail(FailureKind::device, std::strerror(errno));
            // Without this a write that takes nothing would keep the loop going for ever.
            if (put == 0) return fail(FailureKind::device, "write accepted no bytes");
            bytes.remove_prefix(std::size_t(put));
        }
        return {};
    }

    Status flush() override {
        // Waiting for the output to leave applies to terminals; a socket passes straight through
        // as success.
        if (::isatty(fd_) && ::tcdrain(fd_) != 0)
            return fail(FailureKind::device, std::strerror(errno));
        return {};
    }

    Status set_timeout(Millis timeout) override {
        // Handed to poll as milliseconds; 0 makes it return at once, which the stale-input check
        // before a command relies on.
        timeout_ = timeout;
        return {};
    }
    Millis timeout() const override { return timeout_; }

private:
    int fd_;
    Millis timeout_{240};
};

// Answers each carriage-return-terminated command, in two writes so that the
// answer crosses read boundaries, until the other side goes away.
void serve_elm327(int fd) {
    // Keeps the start of a command whose carriage return has not arrived yet.
    std::string pending;
    char buffer[64];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        pending.append(buffer, std::size_t(got));
        // One read can bring several commands, so the buffer is emptied up to its last carriage
        // return before reading again.
        for (std::size_t end; (end = pending.find('\r')) != std::string::npos;) {
            std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            // Starts with an echo of the command and breaks off inside the first frame line, after
            // BE.
            std::string first = command + "\r7E8 06 41 00 BE";
            std::string second = " 3F A8 13\r7E9064100981880 13\r\r>";
            if (::write(fd, first.data(), first.size()) < 0) return;
            std::this_thread::sleep_for(2ms);
            if (::write(fd, second.data(), second.size()) < 0) return;
        }
    }
}

// A failed ASSERT leaves just this function, so the callers still close the link and join their
// thread.
void expect_pid_answer(AdapterLink& link) {
    for (int round = 0; round < 3; ++round) {
        auto r = exchange(link, "0100", 2000ms);
        ASSERT_TRUE(r) << r.error();
        // The echoed 0100 must be gone. The second line, half packed and half spaced, is kept as
        // text but gives no frame, hence one frame for two lines.
        EXPECT_EQ(r->lines,
                  (std::vector<std::string>{"7E8 06 41 00 BE 3F A8 13", "7E9064100981880 13"}));
        ASSERT_EQ(r->frames.size(), 1u);
        EXPECT_EQ(r->frames[0].header, "7E8");
    }
}

TEST(ExchangeIo, OverAPseudoTerminal) {
    int peer = -1, port = -1;
    ASSERT_EQ(::openpty(&peer, &port, nullptr, nullptr, nullptr), 0);
    // Raw mode on both ends: otherwise the terminal layer could echo input, turn carriage returns
    // into newlines and hold bytes back until a line ends.
    termios raw{};
    for (int fd : {peer, port}) {
        ASSERT_EQ(::tcgetattr(fd, &raw), 0);
        ::cfmakeraw(&raw);
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &raw), 0);
    }
    std::thread adapter(serve_elm327, peer);
    {
        AdapterLink link;
        link.kind = LinkKind::serial;
        link.stream = std::make_unique<FdStream>(port);
        expect_pid_answer(link);
    }  // dropping the link closes the port; the peer then reads an error
    // Has to follow the scope above: while the port is open the peer stays blocked in its read and
    // join would not return.
    adapter.join();
    ::close(peer);
}

TEST(ExchangeIo, OverLoopbackTcp) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The port stays zero, so bind picks a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    // Listening starts before the thread does, so the client can connect even if accept has not
    // been reached.
    ASSERT_EQ(::listen(listener, 1), 0);
    // Reads the chosen port back into the address, which the client then connects to.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    std::thread adapter([listener] {
        int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0) return;
        int on = 1;  // the answer's second half must not wait for our ACK
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Returns once the client side has closed, which is what lets the join below finish.
        serve_elm327(peer);
        ::close(peer);
    });
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), length), 0);
    {
        AdapterLink link;
        link.kind = LinkKind::tcp;
        link.stream = std::make_unique<FdStream>(client);
        expect_pid_answer(link);
    }
    adapter.join();
    ::close(listener);
}

}  // namespace
}  // namespace vq
