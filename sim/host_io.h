#pragma once
// The simulator's few system calls, one file per system: descriptors, a
// pseudo-terminal and BSD sockets on Linux (host_io_posix.cpp), Winsock
// sockets on Windows (host_io_windows.cpp), where there is no pseudo-terminal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::sim {

struct ListenAddress;

enum class Readiness { readable, timed_out, stopped, failed };

// Waits up to `timeout_ms` (-1: without limit) until `handle` is readable
// (a handle of -1 is not waited on) or `stop_handle` is.
Readiness wait_readable(int handle, int stop_handle, int timeout_ms);
// Bytes read; 0 once the peer has closed; -1 when nothing is there after all.
std::ptrdiff_t read_some(int handle, char* buffer, std::size_t size);
bool write_fully(int handle, std::string_view bytes);
void close_handle(int handle);

struct TcpListener {
    int handle = -1;
    std::uint16_t port = 0;  // the one bound
};
[[nodiscard]] Result<TcpListener> listen_tcp(const ListenAddress& address);
// The next client, without Nagle's delay; -1 when the accept failed.
int accept_client(int listener);

struct PseudoTerminal {
    int device_side = -1;  // what the simulator reads and writes
    int client_side = -1;  // held open so the device survives clients coming and going
    std::string path;
};
[[nodiscard]] Result<PseudoTerminal> open_pseudo_terminal();

}  // namespace vq::sim
