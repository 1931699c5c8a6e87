#include "transport/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/unique_fd.h"
#include "transport/adapter_link.h"
#include "transport/posix_io.h"
#include "transport/serial_open_failure.h"

namespace vq {

namespace {

struct StandardSpeed {
    std::uint32_t baud;
    speed_t code;
};

constexpr StandardSpeed STANDARD_SPEEDS[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> standard_speed(std::uint32_t baud) {
    for (const StandardSpeed& speed : STANDARD_SPEEDS)
        if (speed.baud == baud) return speed.code;
    return std::nullopt;
}

// Raw bytes, 8N1, receiver on, modem status ignored, no flow control of any
// kind. HUPCL is cleared so that closing the port leaves DTR where it is.
void make_raw_8n1(termios& settings) {
    ::cfmakeraw(&settings);
    settings.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    settings.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    // Reads are timed by poll(); read() itself never waits.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
}

Status configure_line(int fd, std::uint32_t baud) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return fail(FailureKind::device, posix::last_error_text());
    make_raw_8n1(settings);
    const auto code = standard_speed(baud);
    if (code && ::cfsetspeed(&settings, *code) != 0)
        return fail(FailureKind::device, posix::last_error_text());
    if (::tcsetattr(fd, TCSANOW, &settings) != 0)
        return fail(FailureKind::device, posix::last_error_text());
    if (!code) return set_serial_line_speed(fd, baud);
    return {};
}

// Takes the port for this program alone. The advisory lock keeps out other
// programs that lock too and every later open of ours (root included, which
// TIOCEXCL does not stop); TIOCEXCL keeps out programs that do not lock.
Status take_exclusively(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(FailureKind::device,
                    errno == EWOULDBLOCK ? posix::errno_text(EBUSY) : posix::last_error_text());
    if (::ioctl(fd, TIOCEXCL) != 0) return fail(FailureKind::device, posix::last_error_text());
    return {};
}

class PosixSerialPort final : public ByteStream {
public:
    PosixSerialPort(UniqueFd fd, Clock& clock) : fd_(std::move(fd)), clock_(clock) {}

    ~PosixSerialPort() override {
        // The exclusive flag would otherwise outlive us while anyone else
        // still holds the tty open.
        ::ioctl(fd_.get(), TIOCNXCL);
    }

    ReadResult read(char* buffer, std::size_t capacity) override {
        // A tty reads as end-of-file only after a hang-up (the device went
        // away); reporting it stops callers from spinning on it.
        return posix::read_when_ready(
            fd_.get(), buffer, capacity, timeout_, clock_,
            [](int fd, char* into, std::size_t size) { return ::read(fd, into, size); },
            {.is_error = true, .hang_up_text = "the port hung up (device disconnected)"});
    }

    Status write_all(std::string_view bytes) override {
        while (!bytes.empty()) {
            ssize_t count = ::write(fd_.get(), bytes.data(), bytes.size());
            if (count > 0) {
                bytes.remove_prefix(std::size_t(count));
                continue;
            }
            if (count == 0) return fail(FailureKind::device, "the port accepted zero bytes");
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return fail(FailureKind::device, posix::last_error_text());
            // The time-out bounds each wait for room, so a port that keeps
            // taking bytes slowly is written to the end.
            auto wait = posix::wait_for(fd_.get(), POLLOUT, timeout_, clock_);
            if (wait.readiness == posix::Readiness::timed_out)
                return fail(FailureKind::device,
                            "write timed out after " + std::to_string(timeout_.count()) + " ms");
            if (wait.readiness == posix::Readiness::failed)
                return fail(FailureKind::device, posix::errno_text(wait.error_number));
        }
        return {};
    }

    Status flush() override {
        while (::tcdrain(fd_.get()) != 0)
            if (errno != EINTR) return fail(FailureKind::device, posix::last_error_text());
        return {};
    }

    Status set_timeout(Millis timeout) override {
        if (timeout < Millis(0)) return fail(FailureKind::device, "negative time-out");
        timeout_ = timeout;
        return {};
    }

    Millis timeout() const override { return timeout_; }

private:
    UniqueFd fd_;
    Clock& clock_;
    Millis timeout_ = LINK_READ_TIMEOUT;
};

}  // namespace

Result<std::unique_ptr<ByteStream>> open_serial_port(const std::string& name, std::uint32_t baud,
                                                     Clock& clock) {
    // Speed 0 means "hang up" to a tty: never a rate to open with.
    if (baud == 0) return fail(FailureKind::device, "invalid baud rate 0");
    UniqueFd fd(::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return fail(FailureKind::device, serial_open_failure_text(name, errno));
    if (auto taken = take_exclusively(fd.get()); !taken) return std::unexpected(taken.error());
    if (auto configured = configure_line(fd.get(), baud); !configured) {
        ::ioctl(fd.get(), TIOCNXCL);
        return std::unexpected(configured.error());
    }
    return std::make_unique<PosixSerialPort>(std::move(fd), clock);
}

}  // namespace vq
