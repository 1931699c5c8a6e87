// One eventfd serves both ends: a write adds to its counter, a read empties it.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "server/wake_event.h"

namespace vq {

Result<WakeEvent> WakeEvent::open() {
    const int event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (event < 0)
        return fail(FailureKind::system,
                    std::string("cannot make a wake event: ") + std::strerror(errno));
    return WakeEvent(event);
}

WakeEvent::~WakeEvent() {
    if (handle_ >= 0) ::close(int(handle_));
}

void WakeEvent::signal() {
    const std::uint64_t one = 1;
    (void)!::write(int(handle_), &one, sizeof one);
}

void WakeEvent::drain() {
    std::uint64_t count = 0;
    (void)!::read(int(handle_), &count, sizeof count);
}

}  // namespace vq
