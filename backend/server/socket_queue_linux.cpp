/*
 * Asks the kernel for the length of the socket's send queue, which includes bytes sent but not yet
 * acknowledged.
 */
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include "server/socket_queue.h"

namespace vq {

std::optional<std::size_t> unsent_in_system(int socket) {
    int queued = 0;
    if (::ioctl(socket, SIOCOUTQ, &queued) != 0 || queued < 0) return std::nullopt;
    return std::size_t(queued);
}

}  // namespace vq
