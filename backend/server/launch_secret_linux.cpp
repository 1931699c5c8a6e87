// The kernel's random source: getrandom() blocks only until the pool has
// been seeded once after boot.
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "server/launch_secret.h"

namespace vq {

Result<std::string> random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(FailureKind::storage, std::strerror(errno));
        }
        filled += std::size_t(got);
    }
    return bytes;
}

}  // namespace vq
