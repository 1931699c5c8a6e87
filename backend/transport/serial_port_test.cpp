// Serial port behaviour on a real pseudo-terminal pair: the port under test
// is the pty's slave side, opened by name; the test plays the adapter on the
// master side.
#include "transport/serial_port.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "base/unique_fd.h"
#include "transport/link_open.h"
#include "transport/serial_open_failure.h"
#include "transport/system_device_provider.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

// A connected pseudo-terminal pair. The slave descriptor held here stays open beside the one the
// port under test opens by name, so a test can look at the line's settings through it. When the
// pair cannot be made, the descriptors and the name stay empty, and SetUp turns that into a skip.
struct Pty {
    UniqueFd master, slave;
    std::string name;

    Pty() {
        int m = -1, s = -1;
        if (::openpty(&m, &s, nullptr, nullptr, nullptr) != 0) return;
        master.reset(m);
        slave.reset(s);
        char buffer[128];
        if (::ttyname_r(s, buffer, sizeof buffer) == 0) name = buffer;
    }

    // A short write is a test failure. ASSERT_EQ returns only from send itself, so the calling
    // test runs on after it.
    void send(std::string_view bytes) const {
        ASSERT_EQ(::write(master.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // Whatever the port wrote, waiting at most `timeout` for each chunk.
    std::string receive(std::size_t count, int timeout_ms = 2000) const {
        std::string got;
        char buffer[4096];
        while (got.size() < count) {
            pollfd entry{master.get(), POLLIN, 0};
            // A time-out and a poll error both end the wait with what has come so far, so a
            // missing byte shows up as a failed comparison and not as a hang.
            if (::poll(&entry, 1, timeout_ms) <= 0) break;
            // Asks for no more than is still missing: with count 4 and 3 bytes in hand it reads 1,
            // and anything beyond that stays in the pty for the next call.
            ssize_t n = ::read(master.get(), buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) break;
            got.append(buffer, std::size_t(n));
        }
        return got;
    }
};

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pty.master || pty.name.empty()) GTEST_SKIP() << "no pseudo-terminal available";
    }

    // Returns null after recording the failure, because a function with a return value cannot use
    // ASSERT; callers must check the pointer before using it.
    std::unique_ptr<ByteStream> open_port(std::uint32_t baud = 38400) {
        auto port = open_serial_port(pty.name, baud);
        EXPECT_TRUE(port) << port.error();
        return port ? std::move(*port) : nullptr;
    }

    Pty pty;
};

TEST_F(SerialPortTest, OpensRaw8N1WithoutFlowControlAndLeavesDtrAloneOnClose) {
    auto port = open_port(115200);
    ASSERT_TRUE(port);
    termios settings{};
    // Line settings belong to the terminal and not to a descriptor, so the fixture's slave shows
    // what the port has set through its own.
    ASSERT_EQ(::tcgetattr(pty.slave.get(), &settings), 0);
    EXPECT_EQ(settings.c_cflag & CSIZE, tcflag_t(CS8));
    // HUPCL would make the last close drop the modem control lines, DTR among them; it has to be
    // off for the line to survive a close.
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), 0u);
    // ICRNL would turn the adapter's carriage returns into newlines, and IXON would take the XON
    // and XOFF bytes out of the data.
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL | INLCR), 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(serial_line_speed(pty.slave.get()), 115200u);
    EXPECT_EQ(port->timeout(), 240ms);
}

TEST_F(SerialPortTest, CarriesBytesUnchangedBothWays) {
    auto port = open_port();
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->write_all("ATZ\r"));
    ASSERT_TRUE(port->flush());
    EXPECT_EQ(pty.receive(4), "ATZ\r");

    // The explicit length keeps the string from ending at its embedded zero byte after 13
    // characters. The 16 bytes are the 15 written out and the literal's own terminating zero, so
    // two zero bytes have to pass through.
    pty.send(std::string("ELM327 v1.5\r\n\0>", 16));
    std::string got;
    char buffer[256];
    // One send may arrive in several reads, so the pieces are gathered; a time-out before the
    // sixteenth byte fails the test.
    while (got.size() < 16) {
        ReadResult read = port->read(buffer, sizeof buffer);
        ASSERT_EQ(read.outcome, ReadOutcome::data) << read.error;
        got.append(buffer, read.count);
    }
    EXPECT_EQ(got, std::string("ELM327 v1.5\r\n\0>", 16));
}

TEST_F(SerialPortTest, ReadTimesOutWhenSilentAndReturnsAsSoonAsABytesArrives) {
    auto port = open_port();
    ASSERT_TRUE(port);
    char buffer[256];
    ReadResult silent = port->read(buffer, sizeof buffer);
    EXPECT_EQ(silent.outcome, ReadOutcome::timed_out);
    EXPECT_EQ(silent.count, 0u);

    // A long time-out and a buffer far bigger than what comes: the read must
    // not wait for more.
    ASSERT_TRUE(port->set_timeout(20s));
    std::thread adapter([&] {
        std::this_thread::sleep_for(20ms);
        pty.send(">");
    });
    auto start = std::chrono::steady_clock::now();
    ReadResult read = port->read(buffer, sizeof buffer);
    auto waited = std::chrono::steady_clock::now() - start;
    adapter.join();
    ASSERT_EQ(read.outcome, ReadOutcome::data);
    EXPECT_EQ(std::string(buffer, read.count), ">");
    // Half the 20 s time-out: a read that held out for a full buffer would overrun it, while the
    // 20 ms delay leaves ample room for a slow machine.
    EXPECT_LT(waited, 10s);
}

TEST_F(SerialPortTest, WriteContinuesUntilEveryByteIsTaken) {
    auto port = open_port();
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->set_timeout(5s));
    // Far more than a pty buffers, drained slowly: the port must keep
    // writing after partial writes.
    std::string bytes(1 << 20, '\0');
    // The letters A to W repeat every 23 bytes, which does not divide a power of two. A lost block
    // of 4096 bytes would shift the pattern by 2 (4096 % 23) and so show in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('A' + i % 23);
    std::string drained;
    std::thread adapter([&] {
        char buffer[8192];
        while (drained.size() < bytes.size()) {
            pollfd entry{pty.master.get(), POLLIN, 0};
            // The limit lets this thread end, and the join return, even if the port stops writing
            // early.
            if (::poll(&entry, 1, 5000) <= 0) return;
            ssize_t n = ::read(pty.master.get(), buffer, sizeof buffer);
            if (n <= 0) return;
            drained.append(buffer, std::size_t(n));
            std::this_thread::sleep_for(200us);
        }
    });
    Status written = port->write_all(bytes);
    adapter.join();
    ASSERT_TRUE(written) << written.error();
    // Compares inside EXPECT_TRUE so that a failure prints the size and not a megabyte of text.
    // Reading drained needs no lock here, since its thread has been joined.
    EXPECT_TRUE(drained == bytes) << "received " << drained.size() << " bytes";
}

TEST_F(SerialPortTest, WriteFailsAfterTheTimeOutWhenNothingIsTaken) {
    auto port = open_port();
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->set_timeout(30ms));
    // Nobody reads the master, so the pty takes what its buffer holds and then stalls with most of
    // the megabyte left.
    Status written = port->write_all(std::string(1 << 20, 'x'));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, "write timed out after 30 ms");
}

TEST_F(SerialPortTest, AnOpenPortCannotBeOpenedAgain) {
    SystemDeviceProvider devices;
    auto first = open_adapter_link("usb", "elm327", pty.name, "38400", devices, real_clock());
    ASSERT_TRUE(first) << first.error();
    // The fixture's own slave descriptor did not hinder the first open, so this refusal comes from
    // what the first link holds.
    auto second = open_adapter_link("usb", "elm327", pty.name, "38400", devices, real_clock());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text, "Open " + pty.name + " failed: Device or resource busy");

    // Destroying the stream alone must free the port, even while the rest of the link object lives
    // on.
    first->stream.reset();
    auto again = open_adapter_link("usb", "elm327", pty.name, "38400", devices, real_clock());
    EXPECT_TRUE(again) << again.error();
}

TEST_F(SerialPortTest, AVanishedPortFailsNamingIt) {
    const std::string name = pty.name;
    // With both ends closed the system removes the terminal's device node, so the name leads
    // nowhere.
    pty.slave.reset();
    pty.master.reset();
    SystemDeviceProvider devices;
    auto link = open_adapter_link("usb", "elm327", name, "38400", devices, real_clock());
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().text, "Open " + name + " failed: No such file or directory");
}

// The port is the pty made unreadable to everyone; a root test run drops to
// the unprivileged "nobody" (65534) in a child, where root's override of
// file permissions no longer applies. The child hands the failure text back
// through a pipe.
std::string open_failure_without_permission(const std::string& port) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        // Groups go first and the user last, because after setuid the process may no longer change
        // its groups. A run that is not root has nothing to drop and counts as done.
        const bool dropped = ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 &&
                                                  ::setgid(65534) == 0 && ::setuid(65534) == 0);
        std::string text = "could not drop privileges";
        if (dropped) {
            SystemDeviceProvider devices;
            auto link = open_adapter_link("usb", "elm327", port, "38400", devices, real_clock());
            text = link ? "opened" : link.error().text;
        }
        (void)!::write(pipe_fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    // Reads until end of file, which comes when the child exits, because the parent has already
    // closed its own write end.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    ::close(pipe_fds[0]);
    ::waitpid(child, nullptr, 0);
    return text;
}

TEST_F(SerialPortTest, APortTheUserMayNotOpenSaysHowToGetAccess) {
    ASSERT_EQ(::chmod(pty.name.c_str(), 0), 0);
    EXPECT_EQ(open_failure_without_permission(pty.name),
              "Open " + pty.name +
                  " failed: Permission denied. Add your user to the dialout group: sudo usermod "
                  "-aG dialout $USER, then log in again.");
}

TEST(SerialOpenFailureText, AdvisesOnlyOnPermissionAndNamesBluetoothBinding) {
    const std::string dialout =
        " Add your user to the dialout group: sudo usermod -aG dialout $USER, then log in again.";
    const std::string binding =
        " Keep the adapter paired in the system Bluetooth settings and its port bound (sudo "
        "rfcomm bind 0 <adapter address>).";
    struct Case {
        std::string port;
        int error_number;
        std::string text;
    };
    // The full stop after the system's reason appears only when advice follows it. The last row
    // shows that an rfcomm name alone brings no binding advice: the error must be one of
    // permission.
    const Case cases[] = {
        {"/dev/ttyUSB0", EACCES, "Permission denied." + dialout},
        {"/dev/ttyACM0", EPERM, "Operation not permitted." + dialout},
        {"/dev/rfcomm0", EACCES, "Permission denied." + dialout + binding},
        {"/dev/ttyUSB0", ENOENT, "No such file or directory"},
        {"/dev/rfcomm0", EBUSY, "Device or resource busy"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(serial_open_failure_text(c.port, c.error_number), c.text) << c.port;
}

TEST_F(SerialPortTest, AnAdapterThatGoesAwayIsAReadErrorNotData) {
    auto port = open_port();
    ASSERT_TRUE(port);
    pty.slave.reset();
    // Closing the master hangs up the slave that the port still holds. The read must report this
    // as an error, neither as a time-out nor as data of zero length.
    pty.master.reset();
    char buffer[16];
    ReadResult read = port->read(buffer, sizeof buffer);
    EXPECT_EQ(read.outcome, ReadOutcome::error);
    EXPECT_FALSE(read.error.empty());
}

TEST_F(SerialPortTest, NonStandardSpeeds) {
    // 10400 has no speed constant in termios, so the port has to set it as a custom rate.
    auto port = open_serial_port(pty.name, 10400);
    if (!port) GTEST_SKIP() << "this pty refuses custom speeds: " << port.error();
    EXPECT_EQ(serial_line_speed(pty.slave.get()), 10400u);
    // Closes the port through the pointer inside the result, so the next open cannot fail because
    // the port is busy.
    port->reset();

    // In termios a speed of zero means hang up, so it must be refused and not passed on to the
    // line.
    auto zero = open_serial_port(pty.name, 0);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().text, "invalid baud rate 0");
}

}  // namespace
}  // namespace vq
