#pragma once
// How much of what a server wrote to a socket the system still holds, not
// yet taken by the client. The system buffers megabytes per connection and
// lets the server write again only once a good part of that is gone, so a
// client that reads slowly can take nothing new from the server for
// seconds while it reads steadily: this shows its progress all the same.
#include <cstddef>
#include <optional>

namespace vq {

// Bytes written to `socket` that the client has not received yet; nothing
// when the system cannot tell.
std::optional<std::size_t> unsent_in_system(int socket);

}  // namespace vq
