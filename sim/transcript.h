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

    // ELM327: each CR-terminated line ("AT Z", "0100", "" for a bare CR);
    // bridge: each line without its line end ("SEND 7DF 0201000000000000").
    std::vector<std::string> commands() const;
    std::string received() const;  // bytes from the host
    std::string sent() const;      // bytes the host could read
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::string received_;
    std::string sent_;
};

}  // namespace vq::sim
