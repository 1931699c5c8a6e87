// The front ends on real file descriptors and the real clock: loopback TCP,
// a pseudo-terminal, and the velquist-sim program itself.
#include "sim/front_ends.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>

namespace vq::sim {
namespace {

// Reads until `until` arrives or two quiet seconds pass.
std::string read_until(int fd, std::string_view until) {
    std::string got;
    char buffer[512];
    // The whole text is searched each time, so a marker split over two reads is still found. On a
    // timeout the partial text is returned and shows up in the failed comparison.
    while (got.find(until) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, std::size_t(n));
    }
    return got;
}

// Reads until `count` whole lines have arrived or two quiet seconds pass.
std::string read_lines(int fd, std::size_t count) {
    std::string got;
    char byte;
    // Read byte by byte so that nothing after the last wanted line is taken from the descriptor.
    while (std::count(got.begin(), got.end(), '\n') < long(count)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0 || ::read(fd, &byte, 1) != 1) break;
        got += byte;
    }
    return got;
}

// Returns everything up to the marker, the adapter's echo of the command included. The default
// marker is the ELM327 prompt; the bridge tests pass a newline, since its replies end with one.
std::string talk(int fd, std::string_view bytes, std::string_view until = ">") {
    if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) return "<write failed>";
    return read_until(fd, until);
}

int connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Shortens the reset so that ATZ answers quickly. The Result is dereferenced unchecked, so
// `scenario` has to be a known name.
Garage quick_garage(const char* scenario = "default") {
    SimConfig config;
    config.scenario = scenario;
    config.faults = {"reset-ms=20"};
    return *Garage::open(real_clock().now(), config);
}

TEST(ListenAddress, OnlyLoopbackIsAccepted) {
    for (const char* good : {"127.0.0.1:0", "127.0.0.1:35000", "localhost:1", "[::1]:30500"})
        EXPECT_TRUE(parse_listen_address(good)) << good;
    // Covers wildcard and private addresses, a host name, a missing port, a port above 65535 and
    // one that is no number.
    for (const char* bad : {"0.0.0.0:35000", "192.168.88.1:30500", "10.0.0.1:1", "[::]:1",
                            "example.com:80", "127.0.0.1", "127.0.0.1:70000", "127.0.0.1:x"}) {
        auto parsed = parse_listen_address(bad);
        EXPECT_FALSE(parsed) << bad;
    }
    EXPECT_EQ(parse_listen_address("localhost:5")->host, "127.0.0.1");
}

TEST(TcpFrontEnd, EachClientGetsAFreshAdapterOnTheSameCar) {
    // Port 0 lets the system pick a free port, so parallel test runs do not collide.
    auto front = TcpFrontEnd::start({"127.0.0.1", 0}, quick_garage(), AdapterKind::elm327);
    ASSERT_TRUE(front) << front.error();
    ASSERT_NE((*front)->port(), 0);
    EXPECT_EQ((*front)->endpoint(), "127.0.0.1:" + std::to_string((*front)->port()));

    int client = connect_loopback((*front)->port());
    ASSERT_GE(client, 0);
    EXPECT_EQ(talk(client, "ATZ\r"), "ATZ\r\r\rELM327 v1.5\r\r>");
    // Echo is still on while ATE0 itself arrives, so this command is echoed and the next one is
    // not.
    EXPECT_EQ(talk(client, "ATE0\r"), "ATE0\rOK\r\r>");
    EXPECT_EQ(talk(client, "ATSP6\r"), "OK\r\r>");
    EXPECT_EQ(talk(client, "04\r"), "44\r44\r\r>");
    ::close(client);

    client = connect_loopback((*front)->port());
    ASSERT_GE(client, 0);
    EXPECT_EQ(talk(client, "ATI\r"), "ATI\rELM327 v1.5\r\r>");               // echo is on again
    // SEARCHING appears because the first client's ATSP6 went away with its adapter, while the car
    // still has the codes cleared by that client's 04.
    EXPECT_EQ(talk(client, "03\r"), "03\rSEARCHING...\r43 00\r43 00\r\r>");  // codes stay cleared
    ::close(client);
    (*front)->stop();
}

TEST(TcpFrontEnd, BridgeAnswersOverTcp) {
    auto front = TcpFrontEnd::start({"127.0.0.1", 0}, quick_garage(), AdapterKind::bridge);
    ASSERT_TRUE(front) << front.error();
    const int client = connect_loopback((*front)->port());
    ASSERT_GE(client, 0);
    EXPECT_EQ(talk(client, "BITRATE 500000\n", "\n"), "OK\n");
    // 02 counts the request bytes 01 00. In the answer 06 counts 41 00 and the four bytes after
    // them; the 00 at the end is outside that count.
    EXPECT_EQ(talk(client, "SEND 7E0 0201000000000000\n", "\n"),
              "RX 7E8 06 41 00 BE 3F B0 13 00\n");
    ::close(client);
}

TEST(TcpFrontEnd, DropAfterClosesTheConnection) {
    SimConfig config;
    // With 0 the setup command is still answered in full, and the line goes down at the first
    // request to the car.
    config.faults = {"drop-after=0"};
    auto front = TcpFrontEnd::start({"127.0.0.1", 0}, *Garage::open(real_clock().now(), config),
                                    AdapterKind::elm327);
    ASSERT_TRUE(front);
    const int client = connect_loopback((*front)->port());
    // "never" does not occur in the output, so the read goes on until the connection ends or stays
    // quiet.
    const std::string got = talk(client, "ATSP6\r0100\r", "never");
    EXPECT_TRUE(got.starts_with("ATSP6\rOK\r\r>0100\r")) << got;
    // "ATSP6\rOK\r\r>" is 11 characters long, so a search from 12 skips the first prompt and finds
    // one only if 0100 was answered to its end.
    EXPECT_EQ(got.find("\r\r>", 12), std::string::npos) << got;
    char byte;
    EXPECT_EQ(::read(client, &byte, 1), 0);  // end of stream
    ::close(client);
}

TEST(PtyFrontEnd, ASerialClientOpensTheDevice) {
    auto front = PtyFrontEnd::start(quick_garage());
    ASSERT_TRUE(front) << front.error();
    EXPECT_TRUE((*front)->path().starts_with("/dev/pts/")) << (*front)->path();
    // The second round opens the same path after the first client has closed it, which shows that
    // run() goes on serving.
    for (int round = 0; round < 2; ++round) {
        // O_NOCTTY keeps the device from becoming the test's controlling terminal.
        const int fd = ::open((*front)->path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string answer = talk(fd, "ATI\r");
        // One adapter for the device's life: echo stays as the first client left it.
        EXPECT_EQ(answer, round == 0 ? "ATI\rELM327 v1.5\r\r>" : "ELM327 v1.5\r\r>");
        if (round == 0) {
            EXPECT_EQ(talk(fd, "ATE0\r"), "ATE0\rOK\r\r>");
        }
        ::close(fd);
    }
    (*front)->stop();
}

#ifdef VQ_SIM_BINARY
// A running program and the read end of its standard output; pid stays -1 when the pipe or the
// fork failed. The test that spawned it closes `out` and reaps the pid.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child spawn(std::vector<std::string> args) {
    int pipe_fds[2];
    // O_CLOEXEC closes both pipe ends in the child at exec, but the copy dup2 makes on standard
    // output does not inherit the flag. With the parent's write end closed too, a read reports end
    // of stream once the child exits.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        // The pointers refer to this process's own copy of `args`, which lives until execv
        // replaces the image. If execv fails, 127 tells that apart from the program's own exit
        // codes.
        std::vector<char*> argv{const_cast<char*>(VQ_SIM_BINARY)};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(VQ_SIM_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    return {pid, pipe_fds[0]};
}

int wait_exit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal gives -1, so it cannot be mistaken for an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Program, PrintsReadyLinesServesAndEndsOnSigterm) {
    Child child = spawn({"--elm327-tcp", "127.0.0.1:0", "--pican2-tcp", "127.0.0.1:0", "--pty",
                         "--fault", "reset-ms=10"});
    ASSERT_GT(child.pid, 0);
    // One line for each of the three front ends asked for; the pattern below also fixes their
    // order.
    const std::string lines = read_lines(child.out, 3);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(lines, match,
                                  std::regex("^ELM327 listening on 127\\.0\\.0\\.1:(\\d+)\n"
                                             "PiCAN2 bridge listening on 127\\.0\\.0\\.1:\\d+\n"
                                             "ELM327 pseudo-terminal at /dev/pts/\\d+\n$")))
        << lines;
    const int client = connect_loopback(std::uint16_t(std::stoi(match[1])));
    EXPECT_EQ(talk(client, "ATI\r"), "ATI\rELM327 v1.5\r\r>");
    ::close(client);
    ::kill(child.pid, SIGTERM);
    // Exit code 0 shows that the program handled SIGTERM itself; the default action would have
    // killed it and given -1.
    EXPECT_EQ(wait_exit(child.pid), 0);
    ::close(child.out);
}

TEST(Program, DescribesScenariosAndRefusesNetworkAddresses) {
    Child describe = spawn({"--scenario", "can29", "--describe"});
    // Read before waiting for the exit: a child with more text than the pipe holds would block on
    // its write and not end.
    const std::string text = read_until(describe.out, "}\n");
    EXPECT_EQ(wait_exit(describe.pid), 0);
    const Json facts = Json::parse(text);
    EXPECT_EQ(facts["vin"], "WVXZZZ3C6P0290029");
    EXPECT_EQ(facts["ecus"][0]["address"], "18DAF110");
    ::close(describe.out);

    Child refused = spawn({"--elm327-tcp", "192.168.88.1:30500"});
    // Nothing may reach standard output, so the read ends at end of stream with an empty string.
    EXPECT_EQ(read_until(refused.out, "listening"), "");
    EXPECT_EQ(wait_exit(refused.pid), 2);
    ::close(refused.out);
}
#endif

}  // namespace
}  // namespace vq::sim
