#pragma once
// What passed over one simulated adapter link: every command line the
// emulator received (as typed, without its terminator), and the raw bytes in
// both directions. Tests assert on it to see exactly what the backend sent.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vq::sim {

class Transcript {
public:
    void record_command(std::string line);
    void record_received(std::string_view bytes);
    void record_sent(std::string_view bytes);
    // A command the host began typing before the adapter's prompt (while it
    // was answering, searching or restarting).
    void record_early_command();

    // ELM327: each CR-terminated line ("AT Z", "0100", "" for a bare CR);
    // bridge: each line without its line end ("SEND 7DF 0201000000000000").
    std::vector<std::string> commands() const;
    std::string received() const;  // bytes from the host
    std::string sent() const;      // bytes the host could read
    std::size_t early_commands() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::string received_;
    std::string sent_;
    std::size_t early_commands_ = 0;
};

}  // namespace vq::sim
