#pragma once
// Diagnostic lines: one line each on standard error, "[Velquist][area] ...".
// There is no log file and no level. Tests capture the lines with LogCapture.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vq::log {

// "[Velquist][<area>] <message>" plus a line end.
void line(std::string_view area, std::string_view message);

// "[Velquist] <message>" plus a line end (lines that carry no area tag).
void untagged(std::string_view message);

// Where finished lines (without their line end) go; the default writes them
// to standard error. Returns the previous sink.
using Sink = std::function<void(std::string_view)>;
Sink set_sink(Sink sink);

// Collects every line written while it lives, instead of printing them.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // Lines that begin with `prefix`.
    std::vector<std::string> lines_starting(std::string_view prefix) const;
    bool contains(std::string_view fragment) const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    Sink previous_;
};

}  // namespace vq::log
