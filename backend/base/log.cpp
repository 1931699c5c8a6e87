/*
 * Builds each log line as one string, escapes its control bytes and hands it to the current sink,
 * which writes to standard error unless replaced. One mutex guards both the replacing and the
 * calling of the sink, so a line goes wholly to the old sink or to the new one. LogCapture rests
 * on that replacement: it installs a collecting sink and puts the earlier one back when destroyed.
 */
#include "base/log.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

namespace vq::log {
namespace {

std::mutex& sink_mutex() {
    static std::mutex mutex;
    return mutex;
}

void write_to_stderr(std::string_view text) {
    // One write per line so that lines from different threads never mix.
    std::string buffer(text);
    buffer.push_back('\n');
    std::fwrite(buffer.data(), 1, buffer.size(), stderr);
    std::fflush(stderr);
}

Sink& current_sink() {
    static Sink sink = write_to_stderr;
    return sink;
}

// A log line is one line: control bytes that arrived from outside (a
// request path, an adapter's answer) are written as \xNN, so they can
// neither end the line early, forge another one nor drive the terminal.
std::string escape_control_bytes(std::string text) {
    // Where char is signed, bytes from 0x80 up are negative; the c >= 0 test keeps them, and so
    // UTF-8 text, unescaped.
    const auto is_control = [](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; };
    if (std::none_of(text.begin(), text.end(), is_control)) return text;
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (char c : text) {
        if (!is_control(c)) {
            escaped.push_back(c);
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        escaped.append("\\x").push_back(HEX[byte >> 4]);
        escaped.push_back(HEX[byte & 0x0F]);
    }
    return escaped;
}

void emit(std::string text) {
    text = escape_control_bytes(std::move(text));
    // The sink runs with the mutex held, so a sink must not log or call set_sink itself: the mutex
    // is not recursive.
    std::lock_guard lock(sink_mutex());
    current_sink()(text);
}

}  // namespace

void line(std::string_view area, std::string_view message) {
    std::string text;
    text.reserve(12 + area.size() + 2 + message.size());
    text.append("[Velquist][").append(area).append("] ").append(message);
    emit(std::move(text));
}

void untagged(std::string_view message) {
    std::string text("[Velquist] ");
    text.append(message);
    emit(std::move(text));
}

Sink set_sink(Sink sink) {
    std::lock_guard lock(sink_mutex());
    Sink previous = std::move(current_sink());
    // Calling an empty function would throw, so an empty sink selects standard error again.
    current_sink() = sink ? std::move(sink) : Sink(write_to_stderr);
    return previous;
}

struct LogCapture::Shared {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

LogCapture::LogCapture() : shared_(std::make_shared<Shared>()) {
    previous_ = set_sink([shared = shared_](std::string_view text) {
        std::lock_guard lock(shared->mutex);
        shared->lines.emplace_back(text);
    });
}

// Nested captures must end in reverse order of creation, as each puts back the sink it found.
LogCapture::~LogCapture() {
    set_sink(std::move(previous_));
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->lines;
}

std::vector<std::string> LogCapture::lines_starting(std::string_view prefix) const {
    std::vector<std::string> found;
    for (auto& text : lines())
        if (text.starts_with(prefix)) found.push_back(text);
    return found;
}

bool LogCapture::contains(std::string_view fragment) const {
    for (auto& text : lines())
        if (text.find(fragment) != std::string::npos) return true;
    return false;
}

}  // namespace vq::log
