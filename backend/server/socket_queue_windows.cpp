#include "server/socket_queue.h"

namespace vq {

// Winsock does not say; a writing connection shows progress only by what
// the server can write.
std::optional<std::size_t> unsent_in_system(int) {
    return std::nullopt;
}

}  // namespace vq
