// Any line speed through the Linux termios2 interface (BOTHER). Kept apart
// because <asm/termbits.h> redefines what <termios.h> declares.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "transport/posix_io.h"
#include "transport/serial_port.h"

namespace vq {

Status set_serial_line_speed(int fd, std::uint32_t baud) {
    struct termios2 settings {};
    if (::ioctl(fd, TCGETS2, &settings) != 0)
        return fail(FailureKind::device, posix::errno_text(errno));
    settings.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = baud;
    settings.c_ospeed = baud;
    if (::ioctl(fd, TCSETS2, &settings) != 0)
        return fail(FailureKind::device, posix::errno_text(errno));
    return {};
}

Result<std::uint32_t> serial_line_speed(int fd) {
    struct termios2 settings {};
    if (::ioctl(fd, TCGETS2, &settings) != 0)
        return fail(FailureKind::device, posix::errno_text(errno));
    return settings.c_ospeed;
}

}  // namespace vq
